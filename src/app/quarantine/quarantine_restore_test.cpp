// Restoring items of a quarantine filled directly by the test, onto trees that the cases
// change as a user could before the administrator restores.
#include "src/app/quarantine/quarantine_restore.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "testkit/agent/quarantine.h"

namespace vorq::app::quarantine {
namespace {

using testkit::TestQuarantine;

namespace fs = std::filesystem;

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

    std::string path;
    const Error err = Restore(q.Open(), item.id, path, c.openat2);
    EXPECT_EQ(path, item.path);
    if (c.refused) {
      EXPECT_NE(err.message().find(c.refused), std::string::npos) << err.message();
      EXPECT_TRUE(q.Listed(item.id));
    } else {
      EXPECT_FALSE(err) << err.message();
      ExpectRestored(item, content);
      EXPECT_FALSE(Exists(q.ItemFile(item.id)));
      EXPECT_FALSE(q.Listed(item.id));
    }
    if (c.after) c.after(q, item);
    EXPECT_TRUE(q.Listed(other.id));
    EXPECT_TRUE(Exists(q.ItemFile(other.id)));
  }
}

TEST(QuarantineRestore, UnknownIdAndAnUnsafeQuarantineAreRefused) {
  TestQuarantine q;
  std::string path = "unchanged";
  EXPECT_NE(Restore(q.Open(), NewId(), path).message().find("no item"), std::string::npos);
  EXPECT_EQ(path, "unchanged");

  for (const char* part : {"", "/items"}) {
    const fs::path dir = q.dir().string() + part;
    fs::permissions(dir, fs::perms::group_write, fs::perm_options::add);
    Quarantine quarantine;
    const Error err = OpenQuarantine(q.dir(), ::geteuid(), quarantine);
    EXPECT_NE(err.message().find(dir.string() + " is writable by group or others"), std::string::npos) << err.message();
    fs::permissions(dir, fs::perms::group_write, fs::perm_options::remove);
  }
  Quarantine quarantine;
  const Error err = OpenQuarantine(q.dir(), ::geteuid() + 1, quarantine);
  EXPECT_NE(err.message().find("is owned by user"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace vorq::app::quarantine
