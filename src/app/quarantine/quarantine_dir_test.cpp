// Opening the quarantine directory: made root-only when missing, refused when anyone but
// its owner could change what it holds.
#include "src/app/quarantine/quarantine_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
  EXPECT_TRUE(quarantine.Fits(100));
  EXPECT_FALSE(quarantine.Fits(101));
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
       me, "q", " refused: writable by group or others"},
      {"writable by others", "q",
       [](const std::string& dir) {
         fs::create_directory(dir);
         fs::permissions(dir, fs::perms::owner_all | fs::perms::others_write, fs::perm_options::replace);
       },
       me, "q", " refused: writable by group or others"},
      {"owned by another user", "q", [](const std::string& dir) { fs::create_directory(dir); }, me + 1, "q",
       " refused: owned by uid " + std::to_string(me) + ", not " + std::to_string(me + 1)},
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
       me, "q/items", " refused: writable by group or others"},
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
            "quarantine directory \"var/q\" refused: not an absolute path");
}

}  // namespace
}  // namespace vorq::app
