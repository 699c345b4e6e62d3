#include "src/app/dirents.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "src/app/temp_tree_test_util.h"

namespace vorq::app {
namespace {

std::map<std::string, bool> Listing(const std::vector<DirEntry>& entries) {
  std::map<std::string, bool> out;
  for (const DirEntry& e : entries) out[e.name] = e.is_dir;
  return out;
}

TEST(Dirents, NamesAndTypesWithoutFollowingLinks) {
  TempTree tree;
  tree.Make("dir/");
  tree.Make("file");
  tree.Make("link -> dir");
  tree.Make("dangling -> nowhere");
  tree.Make(".hidden/");
  EXPECT_EQ(Listing(dirents(tree.root(), false)),
            (std::map<std::string, bool>{
                {".hidden", true}, {"dangling", false}, {"dir", true}, {"file", false}, {"link", false}}));
}

TEST(Dirents, ListingLongerThanOneRead) {
  TempTree tree;
  const std::string padding(100, 'n');
  for (int i = 0; i < 1000; ++i) tree.Make(padding + std::to_string(i));
  const auto entries = dirents(tree.root(), false);
  EXPECT_EQ(entries.size(), 1000u);
  EXPECT_EQ(Listing(entries).size(), 1000u);
}

TEST(Dirents, FailedOpenIsLoggedOnceAndListsNothing) {
  TempTree tree;
  tree.Make("file");
  tree.Make("dir/f");
  tree.Make("link -> dir");
  struct Case {
    std::string dir;
    bool follow_link;
    std::string logged;  // empty: listed, nothing logged
  };
  const Case cases[] = {
      {tree.root() + "/missing", true, "open " + tree.root() + "/missing: No such file or directory"},
      {tree.root() + "/file", true, "open " + tree.root() + "/file: Not a directory"},
      // A directory that has turned into a link since its parent was listed.
      {tree.root() + "/link", false, "open " + tree.root() + "/link: Not a directory"},
      {tree.root() + "/link", true, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const auto entries = dirents(c.dir, c.follow_link);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.logged.empty()) {
      EXPECT_EQ(Listing(entries), (std::map<std::string, bool>{{"f", false}})) << c.dir;
      EXPECT_EQ(log, "") << c.dir;
      continue;
    }
    EXPECT_TRUE(entries.empty()) << c.dir;
    // The second attempt fails too, but only the first failure is logged.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("level=error msg=\"读取目录: " + c.logged + "\""), std::string::npos) << log;
  }
}

TEST(Dirents, KindWhenTheListingGivesNoType) {
  TempTree tree;
  tree.Make("dir/");
  tree.Make("file");
  tree.Make("link -> dir");
  const std::string big = tree.root() + "/big";
  const int big_fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(big_fd, 0);
  ASSERT_EQ(::ftruncate(big_fd, off_t{3} << 30), 0);  // above what a 32-bit stat can show
  ::close(big_fd);
  const int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    unsigned char type;
    bool is_dir;
    int error;
  };
  const Case cases[] = {
      {"dir", DT_UNKNOWN, true, 0},     {"file", DT_UNKNOWN, false, 0}, {"link", DT_UNKNOWN, false, 0},
      {"big", DT_UNKNOWN, false, 0},    {"gone", DT_UNKNOWN, false, ENOENT},
      {"gone", DT_DIR, true, 0},        {"file", DT_LNK, false, 0},  // a known type is trusted
  };
  for (const Case& c : cases) {
    const EntryKind kind = KindOf(fd, c.name, c.type);
    EXPECT_EQ(kind.is_dir, c.is_dir) << c.name;
    EXPECT_EQ(kind.error, c.error) << c.name;
  }
  ::close(fd);
}

}  // namespace
}  // namespace vorq::app
