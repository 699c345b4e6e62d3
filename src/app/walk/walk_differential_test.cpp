// The walk against a plain transcription of its rules (every row, piece and name compared
// afresh, lists de-duplicated with UniqueArr after every directory), on random in-memory
// trees and blacklists, on directories wide enough for the cap on one piece's matches,
// and on the few cases that need the root "/".
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "src/app/walk/lower_case.h"
#include "src/app/walk/walk.h"
#include "src/app/walk/walk_path.h"
#include "src/config/blacklist.h"
#include "src/utils/unique_arr.h"
#include "testkit/agent/blacklist.h"
#include "testkit/agent/fake_tree.h"

namespace vorq::app {
namespace {

using testkit::BlackListOf;
using testkit::FakeTree;

using Rows = ResultMap::Rows;

// ---- The reference: the rules written out as plainly as possible -------------------

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> pieces{""};
  for (char c : text) {
    if (c == ',') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

bool EndsWithFolded(const std::string& text, const std::string& piece) { return Lower(text).ends_with(Lower(piece)); }

std::vector<std::string>& Entry(Rows& map, const std::string& name) {
  for (auto& [key, paths] : map) {
    if (key == name) return paths;
  }
  return map.emplace_back(name, std::vector<std::string>{}).second;
}

// The matches of `piece` in the directory `path` whose names are `names`: its own path
// when that ends with the piece, then every name's path that does, in listing order; an
// empty piece only the path itself. Beyond the cap, files come first and directories fill
// the rest, each in listing order. `cuts` counts the pieces cut.
std::vector<std::string> PieceMatches(const std::string& path, const std::vector<DirEntry>& names,
                                      const std::string& piece, int& cuts) {
  struct Found {
    std::string path;
    bool is_dir;
  };
  std::vector<Found> all;
  if (names.empty()) return {};
  if (EndsWithFolded(path, piece)) all.push_back({path, true});
  if (!piece.empty()) {
    for (const DirEntry& entry : names) {
      if (EndsWithFolded(path + "/" + entry.name, piece)) all.push_back({path + "/" + entry.name, entry.is_dir});
    }
  }
  const size_t cap = 1000;
  std::vector<bool> kept(all.size(), all.size() <= cap);
  if (all.size() > cap) {
    ++cuts;
    size_t room = cap;
    for (const bool dirs : {false, true}) {
      for (size_t i = 0; i < all.size() && room > 0; ++i) {
        if (all[i].is_dir != dirs) continue;
        kept[i] = true;
        --room;
      }
    }
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < all.size(); ++i) {
    if (kept[i]) out.push_back(all[i].path);
  }
  return out;
}

void ReferenceWalk(int64_t count, Rows& map, std::string dir, const std::string& path, int64_t depth, bool full,
                   FakeTree& tree, int& cuts) {
  if (count > 99) {
    tree.Pause(dir);
    count = 0;
  }
  if (depth == 0 && dir.find(':') != std::string::npos) dir += "/";
  std::vector<DirEntry> names;
  for (const DirEntry& entry : tree.List(dir, depth == 0)) {
    if (entry.is_dir) {
      const std::string sub = path == "/" ? path + entry.name : path + "/" + entry.name;
      if (!full && (sub == "/tmp" || entry.name.starts_with("."))) continue;
      ReferenceWalk(count + 1, map, sub, sub, depth + 1, full, tree, cuts);
    }
    names.push_back(entry);
  }
  const auto list = tree.blacklist();
  if (!list) return;
  for (const config::QdistRow& row : list->QueryDiskIllegalSoftware.Rows) {
    const std::vector<std::string> pieces = Split(row.IllegalSoftwareName);
    const size_t distinct = std::set<std::string>(pieces.begin(), pieces.end()).size();
    std::vector<std::string> found, paths;
    for (const std::string& piece : pieces) {
      const std::vector<std::string> matches = PieceMatches(path, names, piece, cuts);
      if (matches.empty()) continue;
      std::vector<std::string>& entry = Entry(map, row.Name);
      if (row.Concurrence == "true") {
        found.push_back(piece);
        paths.insert(paths.end(), matches.begin(), matches.end());
        if (std::set<std::string>(found.begin(), found.end()).size() == distinct) {
          entry.insert(entry.end(), paths.begin(), paths.end());
        }
      } else {
        entry.insert(entry.end(), matches.begin(), matches.end());
      }
    }
    std::vector<std::string>& entry = Entry(map, row.Name);
    if (!names.empty()) entry = utils::UniqueArr(entry);  // else nothing was added, and decoys are many
  }
}

// ---- Random cases -------------------------------------------------------------------

// Name parts chosen to collide under case folding, to cross the ASCII line and to hold
// bytes that are not UTF-8.
const char* const kParts[] = {"a", "A", "b",    "x1",       "X1",   "exe",    ".exe",   "bin", "Bin", "tmp",
                              ".", "É", "é",    "İ",        "i",    "\u212A", "k",      "ß",   "ẞ",   "Σ",
                              "σ", "-", "\xff", "\xe2\x82", "\x82", "chrome", "Google", "é.A", "~",   " "};

std::string RandomName(std::mt19937& rng) {
  std::string name;
  const int parts = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < parts; ++i) name += kParts[rng() % std::size(kParts)];
  return name;
}

struct RandomCase {
  FakeTree tree;
  std::string root;
  std::vector<std::string> paths;      // every path in the tree, for pieces that hit
  std::vector<std::string> dirs;       // every listed directory
  std::map<std::string, EntryId> ids;  // of every path the walk may file
};

void Grow(std::mt19937& rng, RandomCase& c, const std::string& listed, const std::string& path, int depth) {
  c.dirs.push_back(listed);
  const int entries = static_cast<int>(rng() % (depth < 3 ? 6 : 3));
  std::set<std::string> taken;
  for (int i = 0; i < entries; ++i) {
    std::string name = RandomName(rng);
    if (name == "." || name == ".." || !taken.insert(name).second) continue;
    const bool is_dir = depth < 4 && rng() % 2 == 0;
    const EntryId id = c.tree.Add(listed, name, is_dir);
    c.paths.push_back(path + "/" + name);
    c.ids[c.paths.back()] = id;
    if (is_dir) {
      const std::string sub = path == "/" ? path + name : path + "/" + name;
      c.ids[sub] = id;  // the directory matched by its own path
      Grow(rng, c, sub, sub, depth + 1);
    }
  }
}

std::string RandomPiece(std::mt19937& rng, const RandomCase& c) {
  switch (rng() % 8) {
    case 0: return "";
    case 1:
    case 2:
    case 3:
    case 4: {  // a tail of a real path, sometimes across "/" or "//", in another case
      if (c.paths.empty()) return "a";
      const std::string& path = c.paths[rng() % c.paths.size()];
      std::string piece = path.substr(rng() % (path.size() + 1));
      if (rng() % 2) {
        for (char& ch : piece) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      return piece;
    }
    case 5: return RandomName(rng) + "/" + RandomName(rng);
    default: return RandomName(rng);
  }
}

std::shared_ptr<const config::BlackList> RandomBlackList(std::mt19937& rng, const RandomCase& c) {
  static const char* const kConcurrence[] = {"true", "True", "", "false", "TRUE", "true "};
  static const char* const kNames[] = {"r1", "r2", "r3", "", "Rä"};
  auto list = std::make_shared<config::BlackList>();
  const int rows = static_cast<int>(rng() % 6);
  for (int r = 0; r < rows; ++r) {
    std::string pieces;
    const int count = 1 + static_cast<int>(rng() % 3);
    std::vector<std::string> chosen;
    for (int p = 0; p < count; ++p) {
      // Repeat an earlier piece now and then, as written or in another case.
      if (!chosen.empty() && rng() % 5 == 0) {
        chosen.push_back(rng() % 2 ? chosen.front() : Lower(chosen.front()));
      } else {
        chosen.push_back(RandomPiece(rng, c));
      }
      pieces += (p ? "," : "") + chosen.back();
    }
    list->QueryDiskIllegalSoftware.Rows.push_back(
        {kNames[rng() % std::size(kNames)], pieces, kConcurrence[rng() % std::size(kConcurrence)]});
  }
  return list;
}

// Walks the case from `root` against `first` as the walk and as the reference do, and
// expects the same map, the same pauses, every descriptor closed and every path filed
// with the identity of its entry. `want` is the reference's map.
void ExpectAsReference(RandomCase& c, const std::shared_ptr<const config::BlackList>& first, bool full, int64_t count,
                       Rows& want, int& cuts) {
  const WalkSystem system = c.tree.System();
  c.tree.UseBlackList(first);
  c.tree.Reset();
  ReferenceWalk(count, want, c.root, c.root, 0, full, c.tree, cuts);
  const std::vector<std::string> want_pauses = c.tree.paused();

  ResultMap got;
  c.tree.UseBlackList(first);
  c.tree.Reset();
  EXPECT_EQ(&walkDir(count, got, c.root, c.root, 0, full, system), &got);
  ASSERT_EQ(got.rows(), want);
  ASSERT_EQ(c.tree.paused(), want_pauses);
  ASSERT_EQ(c.tree.open(), 0u);
  for (size_t row = 0; row < got.size(); ++row) {
    const std::vector<std::string>& paths = got.rows()[row].second;
    for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(got.Id(row, i), c.ids.at(paths[i])) << paths[i];
  }
}

TEST(WalkDifferential, RandomTreesAndBlackLists) {
  static const char* const kRoots[] = {"/", "/r", "/R/é", "C:", "/x:y", "/", "//s"};
  int cases = 0, with_matches = 0, cuts = 0;
  for (uint32_t seed = 1; seed <= 2500; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    RandomCase c;
    c.root = kRoots[rng() % std::size(kRoots)];
    const std::string listed = c.root.find(':') != std::string::npos ? c.root + "/" : c.root;
    c.ids[c.root] = FakeTree::RootId();
    Grow(rng, c, listed, c.root, 0);
    if (rng() % 4 == 0) c.tree.Unreadable(c.dirs[rng() % c.dirs.size()]);
    const auto first = RandomBlackList(rng, c);
    if (rng() % 5 == 0) c.tree.SwapBlackListAt(c.dirs[rng() % c.dirs.size()], RandomBlackList(rng, c));
    const bool full = rng() % 2;
    const int64_t count = rng() % 3 == 0 ? 97 + rng() % 3 : 0;
    Rows want;
    ExpectAsReference(c, first, full, count, want, cuts);
    if (HasFatalFailure()) return;
    ++cases;
    for (const auto& [name, paths] : want) with_matches += !paths.empty();
  }
  EXPECT_EQ(cases, 2500);
  EXPECT_GT(with_matches, 2000) << with_matches;  // the cases do exercise matching, not only empty rows
}

// Directories where one piece matches more entries than it keeps: names that mostly end
// alike, files and directories mixed in random shares and orders, some of the directories
// with an entry of their own, and the wide directory itself sometimes matching by its name.
TEST(WalkDifferential, WideDirectoriesAtTheCap) {
  static const char* const kEnds[] = {".exe", ".EXE", ".keygen.exe", "x1"};
  static const char* const kWideNames[] = {"w", "w.exe", "W.KEYGEN.EXE"};
  int cuts = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    RandomCase c;
    c.root = "/r";
    c.ids[c.root] = FakeTree::RootId();
    const int wide = 1 + static_cast<int>(rng() % 2);
    for (int w = 0; w < wide; ++w) {
      const std::string name = kWideNames[rng() % std::size(kWideNames)] + std::to_string(w);
      const std::string dir = c.root + "/" + name;
      c.ids[dir] = c.tree.Add(c.root, name, true);
      c.paths.push_back(dir);
      const uint32_t dir_percent = std::array<uint32_t, 3>{5, 50, 97}[rng() % 3];
      const int entries = 1100 + static_cast<int>(rng() % 1200);
      for (int i = 0; i < entries; ++i) {
        const std::string entry = "n" + std::to_string(i) + kEnds[rng() % std::size(kEnds)];
        const bool is_dir = rng() % 100 < dir_percent;
        const std::string path = dir + "/" + entry;
        c.ids[path] = c.tree.Add(dir, entry, is_dir);
        c.paths.push_back(path);
        if (is_dir && rng() % 50 == 0) c.ids[path + "/f.exe"] = c.tree.Add(path, "f.exe", false);
      }
    }
    auto list = std::make_shared<config::BlackList>();
    for (const std::string& pieces :
         {std::string(".exe"), std::string("keygen.exe,x1"), std::string(""), "exe," + RandomPiece(rng, c)}) {
      list->QueryDiskIllegalSoftware.Rows.push_back({pieces, pieces, rng() % 2 ? "true" : ""});
    }
    Rows want;
    ExpectAsReference(c, list, true, 0, want, cuts);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(cuts, 12) << cuts;  // the cap did choose
}

// ---- Cases that need the root "/" ---------------------------------------------------

TEST(WalkRoot, EntriesOfTheRootAreMatchedWithTwoSlashes) {
  FakeTree tree;
  tree.Add("/", "bin", true);
  tree.Add("/bin", "ls", false);
  tree.Add("/", "vmlinuz", false);
  tree.Add("/", "tmp", true);
  tree.Add("/tmp", "x1", false);
  tree.Add("/", "var", true);
  tree.Add("/var", "tmp", true);
  tree.Add("/var/tmp", "x1", false);
  tree.UseBlackList(BlackListOf({{"k", "vmlinuz", ""}, {"b", "bin", ""}, {"x", "x1", ""}}));
  const WalkSystem system = tree.System();
  {
    ResultMap map;
    walkDir(0, map, "/", "/", 0, false, system);
    EXPECT_EQ(map.rows(), (Rows{{"k", {"//vmlinuz"}}, {"b", {"/bin", "//bin"}}, {"x", {"/var/tmp/x1"}}}));
  }
  tree.Reset();
  ResultMap map;
  walkDir(0, map, "/", "/", 0, true, system);  // a full walk enters /tmp
  EXPECT_EQ(map.rows(), (Rows{{"k", {"//vmlinuz"}}, {"b", {"/bin", "//bin"}}, {"x", {"/tmp/x1", "/var/tmp/x1"}}}));
}

TEST(WalkRoot, PathJoining) {
  EXPECT_EQ(SubdirPath("/", "etc"), "/etc");
  EXPECT_EQ(EntryPath("/", "etc"), "//etc");
  EXPECT_EQ(SubdirPath("/usr", "bin"), "/usr/bin");
  EXPECT_EQ(EntryPath("/usr", "bin"), "/usr/bin");
  EXPECT_EQ(SubdirPath("C:", "x"), "C:/x");
}

TEST(WalkRoot, PausesEveryHundredLevels) {
  FakeTree tree;
  std::string dir = "/";
  for (int level = 1; level <= 250; ++level) {
    tree.Add(dir, "d", true);
    dir = dir == "/" ? "/d" : dir + "/d";
  }
  ResultMap map;
  walkDir(0, map, "/", "/", 0, false, tree.System());
  ASSERT_EQ(tree.paused().size(), 2u);
  EXPECT_EQ(std::count(tree.paused()[0].begin(), tree.paused()[0].end(), '/'), 100);
  EXPECT_EQ(std::count(tree.paused()[1].begin(), tree.paused()[1].end(), '/'), 200);
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace vorq::app
