// Restoring items of a quarantine filled directly by the test, onto trees that the cases
// change as a user could before the administrator restores.
#include "src/app/quarantine/quarantine_restore.h"

#include <gmock/gmock.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "testkit/agent/quarantine.h"

namespace vorq::app::quarantine {
namespace {

using testkit::TestQuarantine;

namespace fs = std::filesystem;
using ::testing::HasSubstr;

int Openat2Unknown(int, const char*, uint64_t, uint64_t) {
  errno = ENOSYS;
  return -1;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// A tmpfs for the time of one case: another file system than the quarantine's.
class TmpfsMount {
 public:
  explicit TmpfsMount(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    EXPECT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m"), 0) << at;
  }
  ~TmpfsMount() { ::umount2(at_.c_str(), MNT_DETACH); }

 private:
  fs::path at_;
};

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

void ExpectRestored(const Item& item, const std::string& content) {
  struct stat status;
  ASSERT_EQ(::lstat(item.path.c_str(), &status), 0) << item.path;
  EXPECT_EQ(status.st_mode & S_IFMT, item.mode & S_IFMT);
  if (!S_ISLNK(status.st_mode)) {
    EXPECT_EQ(status.st_mode & 07777, item.mode & 07777);
  }
  EXPECT_EQ(status.st_uid, item.uid);
  EXPECT_EQ(status.st_gid, item.gid);
  EXPECT_EQ(Nanoseconds(status.st_mtim), item.mtime_ns);
  EXPECT_EQ(Nanoseconds(status.st_atim), item.atime_ns);
  if (S_ISREG(status.st_mode)) {
    EXPECT_EQ(Slurp(item.path), content);
  } else if (S_ISLNK(status.st_mode)) {
    EXPECT_EQ(fs::read_symlink(item.path), content);
  }
}

TEST(QuarantineRestore, Cases) {
  struct Case {
    const char* what;
    std::string name;  // below the tree
    mode_t type = S_IFREG;
    bool across = false;  // a tmpfs at "mnt"; only root may mount one
    std::function<void(const TestQuarantine&, const Item&)> before = nullptr;
    const char* refused = nullptr;  // part of the error; none: restored
    std::function<void(const TestQuarantine&, const Item&)> after = nullptr;
    Openat2Call openat2 = KernelOpenat2;
  };
  const auto existing = [](const TestQuarantine&, const Item& item) { std::ofstream(item.path) << "mine"; };
  const auto existing_kept = [](const TestQuarantine&, const Item& item) { EXPECT_EQ(Slurp(item.path), "mine"); };
  const auto planted = [](const TestQuarantine& q, const Item&) {
    fs::create_directory(q.Tree() / "outside");
    fs::create_directory_symlink(q.Tree() / "outside", q.Tree() / "d");
  };
  const auto outside_untouched = [](const TestQuarantine& q, const Item&) {
    EXPECT_TRUE(fs::is_empty(q.Tree() / "outside"));
  };
  const auto changed = [](const TestQuarantine& q, const Item& item) {
    std::ofstream(q.ItemFile(item.id), std::ios::app) << "+";
  };
  const Case cases[] = {
      {"same file system", "a.exe"},
      {"a FIFO", "pipe.exe", S_IFIFO},
      {"a symbolic link", "link.exe", S_IFLNK},
      {"newline and invalid UTF-8 in the name", "a\nb\xff.exe"},
      {"below directories", "d/e/a.exe", S_IFREG, false,
       [](const TestQuarantine& q, const Item&) { fs::create_directories(q.Tree() / "d/e"); }},
      {"across file systems", "mnt/a.exe", S_IFREG, true},
      {"a FIFO across file systems", "mnt/pipe.exe", S_IFIFO, true},
      {"a symbolic link across file systems", "mnt/link.exe", S_IFLNK, true},
      {"after a crash cut the manifest's last line", "a.exe", S_IFREG, false,
       [](const TestQuarantine& q, const Item&) {
         std::ofstream(q.dir() / kManifestName, std::ios::app) << "{\"id\":";
       }},
      {"onto an existing file", "a.exe", S_IFREG, false, existing, "exists", existing_kept},
      {"onto an existing file across file systems", "mnt/a.exe", S_IFREG, true, existing, "exists", existing_kept},
      {"onto a link that leads nowhere", "a.exe", S_IFREG, false,
       [](const TestQuarantine& q, const Item& item) { fs::create_symlink(q.Tree() / "nowhere", item.path); }, "exists",
       [](const TestQuarantine& q, const Item&) { EXPECT_FALSE(Exists(q.Tree() / "nowhere")); }},
      {"a link planted on the way", "d/a.exe", S_IFREG, false, planted, "symbolic link", outside_untouched},
      {"a link planted on the way, without openat2", "d/a.exe", S_IFREG, false, planted, "symbolic link",
       outside_untouched, Openat2Unknown},
      {"a file planted on the way", "d/a.exe", S_IFREG, false,
       [](const TestQuarantine& q, const Item&) { std::ofstream(q.Tree() / "d") << ""; }, "no longer a directory"},
      {"its directory gone", "gone/a.exe", S_IFREG, false, nullptr, "is gone"},
      {"an incomplete item", "a.exe", S_IFREG, false,
       [](const TestQuarantine& q, const Item& item) { fs::remove(q.ItemFile(item.id)); }, "incomplete"},
      {"content changed in the quarantine", "a.exe", S_IFREG, false, changed, "no longer has the SHA-256"},
      {"content changed in the quarantine, across file systems", "mnt/a.exe", S_IFREG, true, changed,
       "no longer has the SHA-256"},
      {"content of the same size changed", "a.exe", S_IFREG, false,
       [](const TestQuarantine& q, const Item& item) { std::ofstream(q.ItemFile(item.id)) << "DATA"; },
       "no longer has the SHA-256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.across && ::geteuid() != 0) continue;  // mounting needs root
    TestQuarantine q;
    std::optional<TmpfsMount> mount;
    if (c.across) mount.emplace(q.Tree() / "mnt");
    const Item other = q.Add((q.Tree() / "other").string());
    const std::string content = c.type == S_IFLNK ? (q.Tree() / "target").string() : "data";
    const Item item = q.Add((q.Tree() / c.name).string(), c.type, content);
    if (c.before) c.before(q, item);

    Restored restored;
    const Error err = Restore(q.Open(), item.id, restored, c.openat2);
    EXPECT_EQ(restored.path, item.path);
    if (c.refused) {
      EXPECT_NE(err.message().find(c.refused), std::string::npos) << err.message();
      EXPECT_TRUE(q.Listed(item.id));
    } else {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(restored.links, 1u);
      ExpectRestored(item, content);
      EXPECT_FALSE(Exists(q.ItemFile(item.id)));
      EXPECT_FALSE(q.Listed(item.id));
    }
    if (c.after) c.after(q, item);
    EXPECT_TRUE(q.Listed(other.id));
    EXPECT_TRUE(Exists(q.ItemFile(other.id)));
  }
}

struct stat StatOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A user may have made the item's directory anew since: the item goes back only into the
// very directory it was found in, or into one that root or the item's owner owns.
TEST(QuarantineRestore, OnlyIntoItsOwnDirectoryOrOneOfRootOrItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give directories to other users";
  constexpr uid_t kOther = 5555;
  constexpr uid_t kOwner = TestQuarantine::kOwner;
  const struct Case {
    const char* what;
    uid_t found_in;             // the owner of the directory the item was found in
    bool recorded;              // its line records that directory (agents before did not)
    std::optional<uid_t> anew;  // then this user made the directory anew
    const char* refused;        // part of the error; none: restored
  } cases[] = {
      {"its own directory, of another user", kOther, true, {}, nullptr},
      {"made anew by another user", kOwner, true, kOther,
       "is not the one the item was found in, and it is owned by uid 5555, neither root nor the item's owner (uid "
       "4321)"},
      {"made anew by the item's owner", kOther, true, kOwner, nullptr},
      {"made anew by root", kOwner, true, 0, nullptr},
      {"old line, a directory of another user",
       kOther,
       false,
       {},
       "does not say which directory it was found in (an older agent wrote it)"},
      {"old line, made anew by another user", kOwner, false, kOther, "does not say which directory"},
      {"old line, a directory of the item's owner", kOwner, false, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestQuarantine q;
    const fs::path dir = q.Tree() / "home";
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), c.found_in, c.found_in), 0);
    const Item item = q.Add((dir / "a.exe").string(), S_IFREG, "data", "2026-12-01T10:00:00Z",
                            c.recorded ? std::optional(testkit::FoundInOf(dir)) : std::nullopt);
    if (c.anew) {
      fs::remove(dir);
      fs::create_directory(dir);
      ASSERT_EQ(::chown(dir.c_str(), *c.anew, *c.anew), 0);
    }
    Restored restored;
    const Error err = Restore(q.Open(), item.id, restored);
    if (c.refused) {
      EXPECT_THAT(err.message(), HasSubstr(c.refused));
      EXPECT_TRUE(q.Listed(item.id));
      EXPECT_TRUE(Exists(q.ItemFile(item.id)));
      EXPECT_FALSE(Exists(item.path));
    } else {
      EXPECT_FALSE(err) << err.message();
      ExpectRestored(item, "data");
    }
  }
}

// Someone hard-linked a file of another user to a forbidden name. Under its other name
// the file is still that user's, who may have changed its mode since: a restore gives
// the name back and leaves the file as it is.
TEST(QuarantineRestore, AnItemWithOtherLinksGetsOnlyItsNameBack) {
  const struct Case {
    const char* what;
    bool across;  // a tmpfs at "mnt"; only root may mount one
    const char* refused;
  } cases[] = {
      {"same file system", false, nullptr},
      {"across file systems: a copy would split it from its other name", true,
       "the item's file has 2 links, and its name cannot go back to another file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.across && ::geteuid() != 0) continue;
    TestQuarantine q;
    std::optional<TmpfsMount> mount;
    if (c.across) mount.emplace(q.Tree() / "mnt");
    const Item item = q.Add((q.Tree() / (c.across ? "mnt/a.exe" : "a.exe")).string());
    const fs::path other_name = q.dir().parent_path() / "theirs";
    ASSERT_EQ(::link(q.ItemFile(item.id).c_str(), other_name.c_str()), 0);
    ASSERT_EQ(::chmod(other_name.c_str(), 0600), 0);
    const struct stat before = StatOf(other_name);

    Restored restored;
    const Error err = Restore(q.Open(), item.id, restored);
    const struct stat after = StatOf(other_name);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Nanoseconds(after.st_mtim), Nanoseconds(before.st_mtim));
    if (c.refused) {
      EXPECT_THAT(err.message(), HasSubstr(c.refused));
      EXPECT_TRUE(q.Listed(item.id));
      EXPECT_EQ(after.st_nlink, 2u);
      EXPECT_FALSE(Exists(item.path));
    } else {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(restored.links, 2u);
      EXPECT_EQ(StatOf(item.path).st_ino, after.st_ino);
      EXPECT_FALSE(Exists(q.ItemFile(item.id)));
      EXPECT_FALSE(q.Listed(item.id));
    }
  }
}

TEST(QuarantineRestore, UnknownIdAndAnUnsafeQuarantineAreRefused) {
  TestQuarantine q;
  Restored restored{.path = "unchanged"};
  EXPECT_NE(Restore(q.Open(), NewId(), restored).message().find("no item"), std::string::npos);
  EXPECT_EQ(restored.path, "unchanged");

  const auto refusal = [](const fs::path& dir, const std::string& why) {
    return "quarantine directory \"" + dir.string() + "\": " + why;
  };
  for (const char* part : {"", "/items"}) {
    const fs::path dir = q.dir().string() + part;
    fs::permissions(dir, fs::perms::group_write, fs::perm_options::add);
    Quarantine quarantine;
    EXPECT_EQ(OpenQuarantine(q.dir(), ::geteuid(), quarantine).message(), refusal(dir, "writable by group or others"));
    fs::permissions(dir, fs::perms::group_write, fs::perm_options::remove);
  }
  Quarantine quarantine;
  EXPECT_THAT(OpenQuarantine(q.dir(), ::geteuid() + 1, quarantine).message(),
              ::testing::StartsWith(refusal(q.dir(), "owned by ")));
  // A link at its name is refused, as the agent refuses it: whoever could make the link
  // could point root at another directory.
  const fs::path link = q.Tree() / "link";
  fs::create_directory_symlink(q.dir(), link);
  EXPECT_EQ(OpenQuarantine(link, ::geteuid(), quarantine).message(), refusal(link, "not a directory"));
}

}  // namespace
}  // namespace vorq::app::quarantine
