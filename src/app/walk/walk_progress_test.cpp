// What a walk counts as it goes, and the line it says now and then.
#include "src/app/walk/walk_progress.h"

#include <gtest/gtest.h>

#include "src/app/walk/walk.h"
#include "testkit/agent/blacklist.h"
#include "testkit/agent/fake_tree.h"

namespace vorq::app {
namespace {

using testkit::BlackListOf;
using testkit::FakeTree;

using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

int Lines(const std::string& log, const std::string& text) {
  int lines = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++lines;
  return lines;
}

// Listed directories count, with all their entries; one that cannot be listed and a
// mount point passed over do not count as directories, the mount point counts as such.
TEST(WalkProgress, CountsAndSaysThemEveryMinute) {
  FakeTree tree;
  tree.Add("/", "a", true);
  tree.Add("/", "b", true);  // has no listing: cannot be opened
  tree.Add("/", "proc", true);
  tree.Add("/", "x", false);
  tree.Add("/a", "a1", true);
  tree.Add("/a", "f", false);
  tree.Add("/a/a1", "g", false);
  tree.Add("/proc", "1", true);
  WalkSystem system = tree.System();
  system.mounts = [](const std::string& root, bool) {
    return MountRules({Mount{1, 0, "/", "ext4", "8:1", "/"}, Mount{2, 1, "/proc", "proc", "0:20", "/"}}, root, root,
                      false);
  };
  tree.UseBlackList(BlackListOf({{"x", "nothing.here", ""}}));
  TimePoint now;
  // Each look at the clock finds 40 s gone. Started at 40 s, the first line is due at
  // the second directory (120 s), the next one not before 180 s.
  WalkProgress progress([&] { return now += seconds(40); });

  ResultMap map;
  Error broken_off;
  testing::internal::CaptureStderr();
  walkDir(0, map, "/", "/", 0, false, system, broken_off, progress);
  const std::string log = testing::internal::GetCapturedStderr();

  ASSERT_FALSE(broken_off);
  EXPECT_EQ(progress.counts().directories, 3u);
  EXPECT_EQ(progress.counts().entries, 7u);
  EXPECT_EQ(progress.counts().mount_points, 1u);
  EXPECT_EQ(Lines(log, "scan under way: "), 1) << log;
  EXPECT_EQ(Lines(log, "scan under way: 2 directories, 6 entries so far"), 1) << log;

  // The counts go on over the walks of further roots; the line comes at 200 s.
  tree.Reset();
  testing::internal::CaptureStderr();
  walkDir(0, map, "/a", "/a", 0, false, system, broken_off, progress);
  const std::string next_log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(progress.counts().directories, 5u);
  EXPECT_EQ(progress.counts().entries, 10u);
  EXPECT_EQ(Lines(next_log, "scan under way: "), 1) << next_log;
  EXPECT_EQ(Lines(next_log, "scan under way: 4 directories, 9 entries so far"), 1) << next_log;
}

}  // namespace
}  // namespace vorq::app
