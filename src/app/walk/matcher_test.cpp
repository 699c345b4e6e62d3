// The blacklist's matching rules, seen through the walk on real directory trees.
#include "src/app/walk/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/app/walk/dirents.h"
#include "src/app/walk/lower_case.h"
#include "src/app/walk/walk.h"
#include "src/config/blacklist.h"
#include "testkit/agent/blacklist.h"
#include "testkit/agent/log_capture.h"
#include "testkit/agent/temp_tree.h"

namespace vorq::app {
namespace {

using testkit::TempTree;
using testkit::Walk;

using Rows = ResultMap::Rows;

// "$" in the expected paths stands for the walk's root.
Rows Expand(const Rows& rows, const std::string& root) {
  Rows out = rows;
  for (auto& [name, paths] : out) {
    for (std::string& path : paths) {
      if (path.starts_with('$')) path = root + path.substr(1);
    }
  }
  return out;
}

TEST(WalkDir, Rules) {
  struct Case {
    const char* what;
    std::vector<const char*> tree;
    std::vector<config::QdistRow> rows;
    Rows incremental;  // full false
    Rows full = {};    // full true; empty: as incremental
  };
  const Case cases[] = {
      {"a piece is any tail of the path, case aside",
       {"usr/sbin/ls", "opt/google/chrome/x"},
       {{"bin", "bin", ""}, {"gc", "google/chrome", ""}, {"none", "oogle/chrome/z", ""}},
       {{"bin", {"$/usr/sbin"}}, {"gc", {"$/opt/google/chrome"}}, {"none", {}}}},
      {"upper-case piece, mixed-case path",
       {"opt/Google/chrome/y"},
       {{"c", "CHROME", ""}},
       {{"c", {"$/opt/Google/chrome"}}}},
      {"an empty directory matches only as an entry of its parent", {"d/x1/"}, {{"x", "x1", ""}}, {{"x", {"$/d/x1"}}}},
      {"all pieces together, only one found",
       {"d/x1"},
       {{"all", "x1,y1", "true"}, {"each", "x1,y1", "True"}, {"each2", "x1,y1", ""}},
       {{"all", {}}, {"each", {"$/d/x1"}}, {"each2", {"$/d/x1"}}}},
      {"all pieces together, all found",
       {"d/y1", "d/x1"},
       {{"all", "x1,y1", "true"}, {"twice", "x1,y1,x1", "true"}, {"each", "y1,x1", ""}},
       {{"all", {"$/d/x1", "$/d/y1"}}, {"twice", {"$/d/x1", "$/d/y1"}}, {"each", {"$/d/y1", "$/d/x1"}}}},
      {"empty pieces match every directory that has entries",
       {"a/f", "e/"},
       {{"empty", "", ""}, {"between", "zz,,qq", ""}},
       {{"empty", {"$/a", "$"}}, {"between", {"$/a", "$"}}}},
      {"dot directories are left out unless full",
       {".cache/f1", "var/tmp/f2", ".dotfile"},
       {{"inside", "f1", ""}, {"dir", ".cache", ""}, {"vartmp", "tmp/f2", ""}, {"file", ".DOTFILE", ""}},
       {{"inside", {}}, {"dir", {}}, {"vartmp", {"$/var/tmp/f2"}}, {"file", {"$/.dotfile"}}},
       {{"inside", {"$/.cache/f1"}}, {"dir", {"$/.cache"}}, {"vartmp", {"$/var/tmp/f2"}}, {"file", {"$/.dotfile"}}}},
      {"a link to a directory is an entry, never followed",
       {"target/secret", "d/link -> ../target"},
       {{"s", "secret", ""}, {"l", "d/link", ""}},
       {{"s", {"$/target/secret"}}, {"l", {"$/d/link"}}}},
      {"all pieces together, with every match of each",
       {"p.x1/y1", "p.x1/q.x1"},
       {{"all", "x1,y1", "true"}},
       {{"all", {"$/p.x1", "$/p.x1/q.x1", "$/p.x1/y1"}}}},
      {"a decoy directory does not hide the file beside it",
       {"d/d37.keygen.exe/x", "d/KeyGen.exe"},
       {{"kg", "keygen.exe", ""}},
       {{"kg", {"$/d/d37.keygen.exe", "$/d/KeyGen.exe"}}}},
      {"a directory that matches by its own path does not hide what it holds",
       {"tools.keygen.exe/keygen.exe", "tools.keygen.exe/readme"},
       {{"kg", "keygen.exe", ""}},
       {{"kg", {"$/tools.keygen.exe", "$/tools.keygen.exe/keygen.exe"}}}},
      {"a subdirectory's matches come first", {"a/a/f"}, {{"a", "a", ""}}, {{"a", {"$/a/a", "$/a"}}}},
      {"one row name shared by two rows",
       {"d/f1", "d/f2"},
       {{"n", "f2", ""}, {"m", "zz", ""}, {"n", "f1", ""}},
       {{"n", {"$/d/f2", "$/d/f1"}}, {"m", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    for (const char* spec : c.tree) tree.Make(spec);
    EXPECT_EQ(Walk(tree.root(), false, c.rows), Expand(c.incremental, tree.root()));
    EXPECT_EQ(Walk(tree.root(), true, c.rows), Expand(c.full.empty() ? c.incremental : c.full, tree.root()));
  }
}

TEST(WalkDir, EveryListedNameMatchesAPieceInListingOrder) {
  TempTree tree;
  for (const char* spec : {"d/a.exe", "d/b.exe", "d/c.EXE", "d/l.exe -> a.exe", "d/readme", "d/sub.exe/"}) {
    tree.Make(spec);
  }
  std::vector<std::string> want;
  for (const DirEntry& entry : dirents(tree.root() + "/d", true)) {
    if (Lower(entry.name).ends_with(".exe")) want.push_back(tree.root() + "/d/" + entry.name);
  }
  EXPECT_EQ(Walk(tree.root(), false, {{"exe", ".exe", ""}}), (Rows{{"exe", want}}));
}

// Past the cap, a piece keeps the files in a directory before its directories (the
// directory's own path among them), each in listing order, and one warning names it.
TEST(WalkDir, ThePieceCapKeepsFilesBeforeDirectories) {
  const struct { int dirs, files; } layouts[] = {{1200, 3}, {5, 1001}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.dirs);
    TempTree tree;
    const std::string box = tree.root() + "/box.keygen.exe";
    for (int i = 0; i < layout.dirs; ++i) tree.Make("box.keygen.exe/d" + std::to_string(i) + ".keygen.exe/");
    for (int i = 0; i < layout.files; ++i) tree.Make("box.keygen.exe/f" + std::to_string(i) + ".KeyGen.exe");
    const uint32_t cap = Matcher::kMatchesPerPiece;
    const uint32_t files = std::min<uint32_t>(layout.files, cap);
    uint32_t dirs = cap - files;
    std::vector<std::string> want;
    if (dirs > 0) {
      want.push_back(box);
      --dirs;
    }
    uint32_t files_left = files;
    for (const DirEntry& entry : dirents(box, true)) {
      uint32_t& left = entry.is_dir ? dirs : files_left;
      if (left == 0) continue;
      --left;
      want.push_back(box + "/" + entry.name);
    }
    // The root's matching files the box as its entry, whatever the box's own matching left out.
    if (want.front() != box) want.push_back(box);
    testkit::LogCapture log;
    EXPECT_EQ(Walk(tree.root(), false, {{"kg", "keygen.exe", ""}}), (Rows{{"kg", want}}));
    const int left_out = 1 + layout.dirs + layout.files - static_cast<int>(cap);
    EXPECT_EQ(log.CountPrefix(log::Level::Warning, std::to_string(left_out) + " matches in " + box + " left out"), 1);
    EXPECT_EQ(log.CountPrefix(log::Level::Warning, ""), 1);
  }
}

TEST(WalkDir, NothingToMatchWithoutABlackList) {
  TempTree tree;
  tree.Make("d/f");
  WalkSystem none = RealWalkSystem();
  none.blacklist = [] { return nullptr; };
  ResultMap map;
  walkDir(0, map, tree.root(), tree.root(), 0, true, none);
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(Walk(tree.root(), true, {}).empty());
}

}  // namespace
}  // namespace vorq::app
