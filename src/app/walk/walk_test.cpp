// The walk on real directory trees in a temporary directory.
#include "src/app/walk/walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <thread>

#include "src/app/removal/remove_finding.h"
#include "src/config/config.h"
#include "testkit/agent/blacklist.h"
#include "testkit/agent/temp_tree.h"
#include "testkit/base/deep_chain.h"
#include "testkit/base/descriptor_limit.h"

namespace vorq::app {
namespace {

using testkit::BlackListOf;
using testkit::DeepChain;
using testkit::DescriptorLimit;
using testkit::RealWalkSystemMatching;
using testkit::TempTree;
using testkit::Walk;

using Rows = ResultMap::Rows;

// What removal later compares against: the entry itself, a link as a link, a directory
// matched by its own path as that directory, the root included.
TEST(WalkDir, EveryFiledPathCarriesTheIdentityOfItsEntry) {
  TempTree tree;
  tree.Make("file.x1");
  tree.Make("sub.x2/f");
  tree.Make("link.x3 -> sub.x2");
  tree.Make("dangling.x4 -> nowhere");
  ResultMap map;
  walkDir(0, map, tree.root(), tree.root(), 0, false, RealWalkSystemMatching({{"r", "x1,x2,x3,x4,root-9", ""}}));
  ASSERT_EQ(map.size(), 1u);
  const std::vector<std::string>& paths = map.rows()[0].second;
  // sub.x2 by its own path first, then x1, x3, x4 from the root's listing, and the root.
  ASSERT_EQ(paths.size(), 5u);
  for (size_t i = 0; i < paths.size(); ++i) {
    struct stat status;
    ASSERT_EQ(::lstat(paths[i].c_str(), &status), 0) << paths[i];
    EXPECT_EQ(map.Id(0, i), EntryId::Of(status)) << paths[i];
  }
}

// Unless the caller's system gives another, each directory is matched against the list
// the state record holds when the directory is finished: one loaded during the walk
// applies from then on.
TEST(WalkDir, TheRealSystemMatchesTheStateRecordsListOfTheMoment) {
  TempTree tree;
  tree.Make("a/x1");
  tree.Make("b/x1");
  const std::shared_ptr<const config::BlackList> before = BlackListOf({{"old", "x1", ""}});
  WalkSystem system = RealWalkSystem();
  std::vector<std::string> subdirs;
  system.list = [&](int at, const std::string& name, const std::string& path, ListMode mode) {
    if (path != tree.root()) subdirs.push_back(path);
    // The first subdirectory is finished before the second is listed.
    if (subdirs.size() == 2) config::Instance().BlackList.Store(BlackListOf({{"new", "x1", ""}}));
    return RealWalkSystem().list(at, name, path, mode);
  };
  config::Instance().BlackList.Store(before);
  ResultMap map;
  walkDir(0, map, tree.root(), tree.root(), 0, false, system);
  ASSERT_EQ(subdirs.size(), 2u);
  EXPECT_EQ(map.rows(), (Rows{{"old", {subdirs[0] + "/x1"}}, {"new", {subdirs[1] + "/x1"}}}));
  config::Instance().BlackList.Store(nullptr);
}

TEST(WalkDir, UnreadableRootIsWalkedAsEmpty) {
  TempTree tree;
  testing::internal::CaptureStderr();
  const Rows rows = Walk(tree.root() + "/missing", true, {{"r", "", ""}});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rows, (Rows{{"r", {}}}));
  EXPECT_NE(log.find("读取目录: open " + tree.root() + "/missing: No such file or directory"), std::string::npos)
      << log;
}

// Large-file support: on a 32-bit build without it, reading such a file's status fails.
TEST(WalkDir, FileAboveFourGigabytesIsListedAndMatched) {
  TempTree tree;
  tree.Make("iso/");
  const std::string big = tree.root() + "/iso/Big.ISO";
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
  ::close(fd);
  EXPECT_EQ(Walk(tree.root(), false, {{"iso", "big.iso", ""}}), (Rows{{"iso", {big}}}));
}

// Runs `body` on a thread whose stack is far smaller than a pool worker's.
void OnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(WalkDir, TwoThousandLevelsOnASmallStack) {
  constexpr int kLevels = 2000;
  TempTree tree;
  if (tree.root().size() + 2 * kLevels + 8 >= PATH_MAX) GTEST_SKIP() << "temporary directory path too long";
  // Made level by level relative to the parent, then removed deepest first.
  int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = child;
  }
  ::close(::openat(fd, "Bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ::close(fd);
  std::string deepest = tree.root();
  for (int level = 0; level < kLevels; ++level) deepest += "/d";

  Rows rows;
  OnSmallStack([&] { rows = Walk(tree.root(), false, {{"b", "d/bottom", ""}}); });
  EXPECT_EQ(rows, (Rows{{"b", {deepest + "/Bottom"}}}));

  ::unlink((deepest + "/Bottom").c_str());
  for (std::string dir = deepest; dir.size() > tree.root().size(); dir.resize(dir.size() - 2)) {
    ::rmdir(dir.c_str());
  }
}

// Deeper than any text path reaches, under the usual limit of 1,024 descriptors: the
// file at the bottom is found, and removed as a scan removes its findings.
TEST(WalkDir, ElevenHundredLevelsUnderTheUsualDescriptorLimit) {
  constexpr int kLevels = 1100;
  TempTree tree;
  const int root = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  std::string deepest = tree.root();
  for (int level = 0; level < kLevels; ++level) deepest += "/ddd";
  ASSERT_GT(deepest.size(), size_t{PATH_MAX});
  {
    DeepChain chain(root, "ddd", kLevels);
    const struct stat bottom = chain.MakeAtBottom("Bottom.exe");
    const WalkSystem system = RealWalkSystemMatching({{"b", "ddd/bottom.exe", ""}});
    ResultMap map;
    Error broken_off;
    {
      const DescriptorLimit limit(1024);
      FindingRemoval removal({tree.root()});
      walkDir(0, map, tree.root(), tree.root(), 0, false, system, broken_off);
      ASSERT_EQ(broken_off, Error());
      ASSERT_EQ(map.rows(), (Rows{{"b", {deepest + "/Bottom.exe"}}}));
      EXPECT_EQ(map.Id(0, 0), EntryId::Of(bottom));
      EXPECT_EQ(removal.Remove(map.rows()[0].second[0], map.Id(0, 0)), FindingRemoval::Outcome::kRemoved);
    }
    EXPECT_FALSE(chain.HasAtBottom("Bottom.exe"));
  }
  struct stat status;
  EXPECT_NE(::fstatat(root, "ddd", &status, AT_SYMLINK_NOFOLLOW), 0);  // cleaned up
  ::close(root);
}

TEST(WalkDir, PausesWhereTheCountSays) {
  TempTree tree;
  std::string spec;
  for (int level = 0; level < 250; ++level) spec += "d/";
  tree.Make(spec);
  std::vector<std::string> paused;
  WalkSystem system = RealWalkSystemMatching({});
  system.pause = [&](const std::string& dir) { paused.push_back(dir); };
  ResultMap map;
  walkDir(0, map, tree.root(), tree.root(), 0, false, system);
  ASSERT_EQ(paused.size(), 2u);
  EXPECT_EQ(paused[0].size(), tree.root().size() + 2 * 100);
  EXPECT_EQ(paused[1].size(), tree.root().size() + 2 * 200);
  paused.clear();
  walkDir(100, map, tree.root(), tree.root(), 0, false, system);  // the count carries on from the caller
  ASSERT_EQ(paused.size(), 3u);
  EXPECT_EQ(paused[0], tree.root());
  EXPECT_EQ(paused[1].size(), tree.root().size() + 2 * 100);
}

TEST(WalkDir, TwoWalksAtOnceShareTheGate) {
  TempTree tree;
  for (int a = 0; a < 30; ++a) {
    for (int b = 0; b < 10; ++b) tree.Make("d" + std::to_string(a) + "/s" + std::to_string(b) + "/f.exe");
  }
  const std::vector<config::QdistRow> rows = {{"exe", ".exe", ""}, {"s1", "s1", ""}};
  const Rows alone = Walk(tree.root(), false, rows);
  ASSERT_EQ(alone[0].second.size(), 300u);
  Rows first, second;
  std::thread other([&] { second = Walk(tree.root(), false, rows); });
  first = Walk(tree.root(), false, rows);
  other.join();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
}

}  // namespace
}  // namespace vorq::app
