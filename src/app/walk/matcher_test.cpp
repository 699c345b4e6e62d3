// The blacklist's matching rules, seen through the walk on real directory trees.
#include "src/app/walk/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/walk/dirents.h"
#include "src/app/walk/walk.h"
#include "src/config/blacklist.h"
#include "testkit/agent/blacklist.h"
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

TEST(WalkDir, OnlyTheFirstListedNameMatchesAPiece) {
  TempTree tree;
  tree.Make("d/a.exe");
  tree.Make("d/b.exe");
  const std::string first = dirents(tree.root() + "/d", true).front().name;
  EXPECT_EQ(Walk(tree.root(), false, {{"exe", ".exe", ""}}), (Rows{{"exe", {tree.root() + "/d/" + first}}}));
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
