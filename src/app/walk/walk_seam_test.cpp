// The walk's descriptors, loops and failures, on trees held in memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "src/app/walk/walk.h"
#include "testkit/agent/blacklist.h"
#include "testkit/agent/fake_tree.h"

namespace vorq::app {
namespace {

using testkit::BlackListOf;
using testkit::FakeTree;

using Rows = ResultMap::Rows;

int Lines(const std::string& log, const std::string& text) {
  int lines = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++lines;
  return lines;
}

// "/d/d/.../d" `levels` deep below "/", each level holding the file "x1"; gives the
// directories' paths, "/" first.
std::vector<std::string> Chain(FakeTree& tree, int levels) {
  std::vector<std::string> dirs{"/"};
  for (int level = 0; level < levels; ++level) {
    tree.Add(dirs.back(), "x1", false);
    tree.Add(dirs.back(), "d", true);
    dirs.push_back(SubdirPath(dirs.back(), "d"));
  }
  tree.Add(dirs.back(), "x1", false);
  return dirs;
}

TEST(WalkSeam, DeepTreeOnAFewDescriptorsWithEveryFindingIdentified) {
  FakeTree tree;
  const std::vector<std::string> dirs = Chain(tree, 300);
  tree.UseBlackList(BlackListOf({{"x", "x1", ""}}));
  ResultMap map;
  walkDir(0, map, "/", "/", 0, false, tree.System());
  ASSERT_EQ(map.size(), 1u);
  const std::vector<std::string>& paths = map.rows()[0].second;
  ASSERT_EQ(paths.size(), dirs.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& dir = dirs[dirs.size() - 1 - i];  // the deepest finishes first
    EXPECT_EQ(paths[i], EntryPath(dir, "x1"));
    EXPECT_EQ(map.Id(0, i), tree.IdAt(dir, "x1")) << paths[i];
  }
  // The directories on the path, the finished ones waiting for matching, and one being opened.
  EXPECT_LE(tree.most_open(), 64u + 64u + 1u);
  EXPECT_EQ(tree.open(), 0u);
}

// On the way back up, the directories given up for the budget are opened again from the
// deepest one still held, a few times each however deep the tree: not once per level
// below them, as opening each again from the root would.
TEST(WalkSeam, DeepTreeIsOpenedAgainAFewTimesPerLevel) {
  constexpr int kLevels = 3000;
  FakeTree tree;
  Chain(tree, kLevels);
  tree.UseBlackList(BlackListOf({{"x", "x1", ""}}));
  WalkSystem system = tree.System();
  int opened_again = 0;
  system.open = [&, open = system.open](int at, const std::string& name, bool same_mount) {
    ++opened_again;
    return open(at, name, same_mount);
  };
  ResultMap map;
  walkDir(0, map, "/", "/", 0, false, system);
  EXPECT_EQ(map.rows()[0].second.size(), kLevels + 1u);
  EXPECT_GT(opened_again, kLevels);
  EXPECT_LT(opened_again, 5 * kLevels);
  EXPECT_LE(tree.most_open(), 64u + 64u + 1u);
}

// A directory given up for the budget is opened again from the root on the way back up;
// one that has been replaced meanwhile is not trusted, nor is anything below it.
TEST(WalkSeam, DirectoryReplacedWhileTheWalkWasBelowIt) {
  FakeTree tree;
  const std::vector<std::string> dirs = Chain(tree, 300);
  tree.At(dirs.back(), [&] { tree.Replace(dirs[9], "d"); });
  tree.UseBlackList(BlackListOf({{"x", "x1", ""}}));
  ResultMap map;
  testing::internal::CaptureStderr();
  walkDir(0, map, "/", "/", 0, false, tree.System());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Lines(log, "replaced while the walk was below it"), 1) << log;
  EXPECT_EQ(Lines(log, "below it: " + dirs[10] + "\""), 1) << log;
  const std::vector<std::string>& paths = map.rows()[0].second;
  ASSERT_EQ(paths.size(), dirs.size());  // the paths are reported all the same
  for (size_t i = 0; i < paths.size(); ++i) {
    const size_t level = dirs.size() - 1 - i;
    if (level < 10) {
      EXPECT_EQ(map.Id(0, i), tree.IdAt(dirs[level], "x1")) << paths[i];
    } else if (level <= 10 + 64) {  // surely given up while the walk was at the bottom
      EXPECT_EQ(map.Id(0, i), EntryId{}) << paths[i];
    }
  }
  EXPECT_EQ(tree.open(), 0u);
}

// A file system mounted on a directory given up for the budget while the walk was below
// it: the walk does not open it again, whether the open refuses to cross into it or the
// mount table, read again, names it; nor one stacked on a mount point the walk entered.
TEST(WalkSeam, DirectoryMountedOnWhileTheWalkWasBelowIt) {
  struct Case {
    bool refuses_crossings;
    std::string warning;       // followed by the directory
    bool mount_point = false;  // the directory is a tmpfs mount point from the start
  } cases[] = {
      {true, "cannot be opened again: open "},
      {false, "a file system was mounted on it while the walk was below it: "},
      {true, "a file system was mounted on it while the walk was below it: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    FakeTree tree;
    const std::vector<std::string> dirs = Chain(tree, 300);
    if (!c.refuses_crossings) tree.CannotRefuseCrossings();
    std::string table = "1 0 8:1 / / rw - ext4 d rw\n";
    if (c.mount_point) table += "3 1 0:8 / " + dirs[10] + " rw - tmpfs t rw\n";
    uint64_t generation = 0;
    tree.At(dirs.back(), [&] {
      table += "2 " + std::string(c.mount_point ? "3" : "1") + " 0:9 / " + dirs[10] + " rw - fuse.sshfs s rw\n";
      ++generation;
      tree.MountOn(dirs[10]);
    });
    tree.UseBlackList(BlackListOf({{"x", "x1", ""}}));
    WalkSystem system = tree.System();
    system.mounts = [&](const std::string& path, bool) { return MountRules(ParseMountInfo(table), path, "/", false); };
    system.mount_generation = [&] { return generation; };
    ResultMap map;
    testing::internal::CaptureStderr();
    walkDir(0, map, "/", "/", 0, false, system);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(log, "level=warning"), 1) << log;
    EXPECT_EQ(Lines(log, c.warning + dirs[10]), 1) << log;
    EXPECT_TRUE(tree.opened_across().empty());
    const std::vector<std::string>& paths = map.rows()[0].second;
    ASSERT_EQ(paths.size(), dirs.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      const size_t level = dirs.size() - 1 - i;
      if (level < 10) {
        EXPECT_EQ(map.Id(0, i), tree.IdAt(dirs[level], "x1")) << paths[i];
      } else if (level <= 10 + 64) {
        EXPECT_EQ(map.Id(0, i), EntryId{}) << paths[i];
      }
    }
    EXPECT_EQ(tree.open(), 0u);
  }
}

TEST(WalkSeam, DirectoryAlreadyOnThePathIsNotEntered) {
  FakeTree tree;
  const EntryId a = tree.Add("/", "a", true);
  tree.Add("/a", "b", true);
  tree.Add("/a/b", "x1", false);
  tree.SameAs("/a", "b", a);
  tree.UseBlackList(BlackListOf({{"x", "x1", ""}, {"b", "a/b", ""}}));
  ResultMap map;
  testing::internal::CaptureStderr();
  walkDir(0, map, "/", "/", 0, false, tree.System());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(map.rows(), (Rows{{"x", {}}, {"b", {"/a/b"}}}));
  EXPECT_EQ(map.Id(1, 0), a);
  EXPECT_EQ(Lines(log, "level=warning"), 1) << log;
  EXPECT_EQ(Lines(log, "already on the path above it (a loop): /a/b\""), 1) << log;
  EXPECT_EQ(tree.open(), 0u);
}

// Lack of descriptors or memory is not an empty directory: it ends the walk. Any other
// failure leaves the directory unwalked and the walk goes on.
TEST(WalkSeam, OnlyExhaustionBreaksTheWalkOff) {
  struct Case {
    int error;
    bool breaks_off;
  };
  const Case cases[] = {{EMFILE, true},  {ENFILE, true},  {ENOMEM, true},   {ENOBUFS, true},
                        {EACCES, false}, {ENOENT, false}, {ENOTDIR, false}, {ELOOP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    FakeTree tree;
    tree.Add("/", "a", true);
    tree.Add("/a", "x1", false);
    tree.Add("/", "b", true);
    tree.Add("/b", "x1", false);
    tree.Fail("/a", c.error);
    tree.UseBlackList(BlackListOf({{"x", "x1", ""}}));
    ResultMap map;
    Error broken_off;
    walkDir(0, map, "/", "/", 0, false, tree.System(), broken_off);
    if (c.breaks_off) {
      EXPECT_EQ(broken_off, Error(std::string("list /a: ") + std::strerror(c.error)));
    } else {
      EXPECT_EQ(broken_off, Error());
      EXPECT_EQ(map.rows(), (Rows{{"x", {"/b/x1"}}}));
    }
    EXPECT_EQ(tree.open(), 0u);
  }
}

}  // namespace
}  // namespace vorq::app
