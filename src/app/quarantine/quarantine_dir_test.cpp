// Opening the quarantine directory: made root-only when missing, refused when anyone but
// its owner could change what it holds.
#include "src/app/quarantine/quarantine_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "lib/base/format.h"
#include "testkit/agent/temp_tree.h"

namespace vorq::app {
namespace {

using testkit::TempTree;

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

TEST(QuarantineDir, MadeForItsOwnerAlone) {
  TempTree tree;
  const std::string dir = tree.root() + "/q";
  const mode_t umask = ::umask(0);  // a directory made must not depend on it
  QuarantineDir quarantine;
  const Error err = QuarantineDir::Open({dir, 100}, quarantine);
  ::umask(umask);
  ASSERT_EQ(err, Error());
  EXPECT_EQ(ModeOf(dir), S_IFDIR | 0700);
  EXPECT_EQ(ModeOf(dir + "/items"), S_IFDIR | 0700);
  EXPECT_EQ(quarantine.path(), dir);
  EXPECT_EQ(quarantine.held(), 0u);
  EXPECT_EQ(quarantine.Excess(::geteuid(), 50), 0u);  // half the cap: one owner's share
  EXPECT_EQ(quarantine.Excess(::geteuid(), 51), 1u);
}

// The opening counts what the items take on disk, by the owner of each file; the cap and
// each owner's half of it then say how much must go before more fits.
TEST(QuarantineDir, CountsSpaceOnDiskByOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give items to other users";
  constexpr uint64_t kBlock = 4096;
  TempTree tree;
  const std::string dir = tree.root() + "/q";
  fs::create_directories(dir + "/items/a-directory");
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(dir + "/items", fs::perms::owner_all, fs::perm_options::replace);
  const auto item = [&](const char* name, uid_t owner, uint64_t data, off_t length) {
    const std::string path = dir + "/items/" + name;
    std::ofstream(path) << std::string(data, 'x');
    fs::resize_file(path, static_cast<uintmax_t>(length));
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  };
  item("dense", 1001, 3 * kBlock, 3 * kBlock);
  item("sparse", 1001, kBlock, off_t{64} << 20);  // takes one block, whatever its size
  item("other", 1002, kBlock, kBlock);
  QuarantineDir quarantine;
  ASSERT_EQ(QuarantineDir::Open({dir, 10 * kBlock}, quarantine), Error());
  EXPECT_EQ(quarantine.held(), 5 * kBlock);
  EXPECT_EQ(quarantine.HeldBy(1001), 4 * kBlock);
  EXPECT_EQ(quarantine.HeldBy(1002), kBlock);
  EXPECT_EQ(quarantine.HeldBy(0), 0u);

  const struct {
    std::function<void(QuarantineDir&)> change;
    uid_t owner;
    uint64_t size;
    uint64_t excess;
  } cases[] = {
      {nullptr, 1001, kBlock, 0},           // their share of 5 blocks, full
      {nullptr, 1001, 2 * kBlock, kBlock},  // past their share
      {nullptr, 1002, 4 * kBlock, 0},
      {nullptr, 1002, 5 * kBlock, kBlock},
      {nullptr, 0, 5 * kBlock, 0},                                                 // root has a share too
      {[](QuarantineDir& q) { q.Add(1002, 4 * kBlock); }, 0, 2 * kBlock, kBlock},  // past the cap of 10
      {[](QuarantineDir& q) { q.Remove(1001, 4 * kBlock); }, 0, 2 * kBlock, 0},
      {nullptr, 1001, 5 * kBlock, 0},
  };
  for (const auto& c : cases) {
    if (c.change) c.change(quarantine);
    EXPECT_EQ(quarantine.Excess(c.owner, c.size), c.excess) << "uid " << c.owner << ", " << c.size << " bytes";
  }
}

TEST(QuarantineDir, RefusedUnlessOnlyItsOwnerCanChangeIt) {
  const uid_t me = ::geteuid();
  struct Case {
    const char* what;
    const char* dir;  // below the root
    std::function<void(const std::string& dir)> make;
    uid_t owner;
    const char* named;  // the directory the error names, below the root
    std::string reason;
  } cases[] = {
      {"parent missing", "nowhere/q", [](const std::string&) {}, me, "nowhere/q",
       ": its parent directory must exist (only the last name is made)"},
      {"writable by its group", "q",
       [](const std::string& dir) {
         fs::create_directory(dir);
         fs::permissions(dir, fs::perms::owner_all | fs::perms::group_write, fs::perm_options::replace);
       },
       me, "q", ": writable by group or others"},
      {"writable by others", "q",
       [](const std::string& dir) {
         fs::create_directory(dir);
         fs::permissions(dir, fs::perms::owner_all | fs::perms::others_write, fs::perm_options::replace);
       },
       me, "q", ": writable by group or others"},
      {"owned by another user", "q", [](const std::string& dir) { fs::create_directory(dir); }, me + 1, "q",
       ": owned by " + (me == 0 ? std::string("root") : "user " + std::to_string(me)) + ", not user " +
           std::to_string(me + 1)},
      {"a link to a directory", "q",
       [](const std::string& dir) {
         fs::create_directory(dir + ".real");
         fs::create_directory_symlink(dir + ".real", dir);
       },
       me, "q", ": not a directory"},
      {"items writable by its group", "q",
       [](const std::string& dir) {
         fs::create_directories(dir + "/items");
         fs::permissions(dir + "/items", fs::perms::owner_all | fs::perms::group_write, fs::perm_options::replace);
       },
       me, "q/items", ": writable by group or others"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    const std::string dir = tree.root() + "/" + c.dir;
    c.make(dir);
    QuarantineDir quarantine;
    EXPECT_EQ(QuarantineDir::Open({dir}, quarantine, c.owner).message(),
              "quarantine directory " + format::Quote(tree.root() + "/" + c.named) + c.reason)
        << c.what;
  }
  QuarantineDir quarantine;
  EXPECT_EQ(QuarantineDir::Open({"var/q"}, quarantine, me).message(),
            "quarantine directory \"var/q\": not an absolute path");
}

}  // namespace
}  // namespace vorq::app
