// Quarantine after the walk on real trees: each case takes the identity of a finding as
// the walk would, may change the tree as an attacker could meanwhile, and then moves it.
#include "src/app/quarantine/quarantine_finding.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "lib/base/format.h"
#include "src/app/quarantine/quarantine_manifest.h"
#include "testkit/agent/log_capture.h"
#include "testkit/agent/sha256.h"
#include "testkit/agent/temp_tree.h"

namespace vorq::app {
namespace {

using testkit::TempTree;

namespace fs = std::filesystem;
using Outcome = FindingOutcome;

constexpr uint64_t kGiB = uint64_t{1} << 30;

struct stat StatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}
EntryId IdOf(const std::string& path) { return EntryId::Of(StatOf(path)); }

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

std::string ContentOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A scan root with a quarantine directory beside it.
struct Stage {
  TempTree tree;
  std::string root = tree.root();
  fs::path base = fs::path(root).parent_path();
  std::string dir = (base / "q").string();

  FindingQuarantine Open(uint64_t max = kGiB, RenameCall rename = KernelRename) const {
    QuarantineDir quarantine;
    EXPECT_EQ(QuarantineDir::Open({dir, max}, quarantine), Error());
    return FindingQuarantine(FindingLocator({root}), std::move(quarantine), rename);
  }
  std::string Item(const std::string& id) const { return dir + "/items/" + id; }
  std::vector<quarantine::Item> Lines() const {
    const UniqueFd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<quarantine::Entry> entries;
    EXPECT_EQ(quarantine::ReadManifest(fd.get(), entries), Error());
    std::vector<quarantine::Item> items;
    for (const auto& entry : entries) {
      EXPECT_TRUE(entry.item) << entry.text << ": " << entry.error;
      if (entry.item) items.push_back(*entry.item);
    }
    return items;
  }
  size_t Items() const {
    std::error_code ignored;
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir + "/items", ignored), fs::directory_iterator()));
  }
};

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// What the manifest line must say of an entry whose status was `status`.
void ExpectLineDescribes(const quarantine::Item& line, const std::string& path, const struct stat& status,
                         const std::string& sha256, const std::string& what) {
  EXPECT_EQ(line.row, "evil") << what;
  EXPECT_EQ(line.path, path) << what;
  EXPECT_EQ(line.size, static_cast<uint64_t>(status.st_size)) << what;
  EXPECT_EQ(line.mode, status.st_mode) << what;
  EXPECT_EQ(line.uid, status.st_uid) << what;
  EXPECT_EQ(line.gid, status.st_gid) << what;
  EXPECT_EQ(line.mtime_ns, Nanoseconds(status.st_mtim)) << what;
  EXPECT_EQ(line.sha256, sha256) << what;
  EXPECT_TRUE(quarantine::ParseTime(line.time)) << what << ": " << line.time;
  const struct stat dir = StatOf(fs::path(path).parent_path());
  EXPECT_EQ(line.dir,
            (quarantine::FoundIn{static_cast<uint64_t>(dir.st_dev), static_cast<uint64_t>(dir.st_ino), dir.st_uid}))
      << what;
}

class QuarantineFindingTest : public testing::Test {
 protected:
  int Warnings() const { return log_.CountPrefix(log::Level::Warning, ""); }
  testkit::LogCapture log_;
};

TEST_F(QuarantineFindingTest, OnTheSameFileSystem) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> make;  // makes root/d/<name> and what it needs
    std::string name;
    Outcome want;
    std::string content;  // of a regular file
  } cases[] = {
      {"file", [](const fs::path& root) { WriteFile(root / "d/evil.exe", "payload"); }, "evil.exe",
       Outcome::kQuarantined, "payload"},
      // Opened, a FIFO without a writer would hold the test up for good.
      {"pipe: moves as an entry",
       [](const fs::path& root) {
         fs::create_directories(root / "d");
         ASSERT_EQ(::mkfifo((root / "d/evil.exe").c_str(), 0600), 0);
       },
       "evil.exe", Outcome::kQuarantined, ""},
      {"link to a file: the link moves",
       [](const fs::path& root) {
         WriteFile(root / "target", "t");
         fs::create_directories(root / "d");
         fs::create_symlink("../target", root / "d/evil.exe");
       },
       "evil.exe", Outcome::kQuarantined, ""},
      {"link that leads nowhere stays",
       [](const fs::path& root) {
         fs::create_directories(root / "d");
         fs::create_symlink("../nowhere", root / "d/evil.exe");
       },
       "evil.exe", Outcome::kKept, ""},
      {"empty directory: removed, not moved", [](const fs::path& root) { fs::create_directories(root / "d/evil.exe"); },
       "evil.exe", Outcome::kRemoved, ""},
      {"directory with entries stays", [](const fs::path& root) { WriteFile(root / "d/evil.exe/x", "x"); }, "evil.exe",
       Outcome::kKept, ""},
      {"name with a line end and a byte that is no UTF-8",
       [](const fs::path& root) { WriteFile(root / "d/ev\nil\xff.exe", "odd"); }, "ev\nil\xff.exe",
       Outcome::kQuarantined, "odd"},
  };
  for (const Case& c : cases) {
    Stage stage;
    c.make(stage.root);
    const std::string finding = stage.root + "/d/" + c.name;
    const struct stat seen = StatOf(finding);
    FindingQuarantine quarantine = stage.Open();

    const FindingQuarantine::Moved moved = quarantine.Move("evil", finding, EntryId::Of(seen));
    EXPECT_EQ(moved.outcome, c.want) << c.what;
    const bool went = c.want == Outcome::kQuarantined || c.want == Outcome::kRemoved;
    EXPECT_EQ(Exists(finding), !went) << c.what;
    EXPECT_TRUE(Exists(stage.root + "/d")) << c.what;
    const std::vector<quarantine::Item> lines = stage.Lines();
    if (c.want != Outcome::kQuarantined) {
      EXPECT_TRUE(moved.id.empty()) << c.what;
      EXPECT_TRUE(lines.empty()) << c.what;
      EXPECT_EQ(stage.Items(), 0u) << c.what;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].id, moved.id) << c.what;
    EXPECT_EQ(IdOf(stage.Item(moved.id)), EntryId::Of(seen)) << c.what;  // the entry itself, renamed
    const bool regular = S_ISREG(seen.st_mode);
    ExpectLineDescribes(lines[0], finding, seen, regular ? testkit::Sha256Hex(c.content) : "", c.what);
    EXPECT_EQ(stage.Items(), 1u) << c.what;
  }
  EXPECT_EQ(Warnings(), 0);
}

TEST_F(QuarantineFindingTest, EntriesOfTheSystemRootAreRecordedWithOneSlash) {
  Stage stage;
  WriteFile(stage.root + "/evil.exe", "x");
  const std::string real = fs::canonical(stage.root).string() + "/evil.exe";
  QuarantineDir dir;
  ASSERT_EQ(QuarantineDir::Open({stage.dir}, dir), Error());
  FindingQuarantine quarantine(FindingLocator({"/"}), std::move(dir));
  EXPECT_EQ(quarantine.Move("evil", "/" + real, IdOf(real)).outcome, Outcome::kQuarantined);
  const std::vector<quarantine::Item> lines = stage.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].path, real);
}

// Makes a tmpfs at `path` for as long as it lives; mounted() is false where the test may not.
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& path) : path_(path) {
    fs::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=4m") == 0;
    error_ = errno;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string why() const { return std::strerror(error_); }

 private:
  std::string path_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST_F(QuarantineFindingTest, AcrossFileSystems) {
  struct Case {
    const char* what;
    std::function<void(const std::string& finding)> make;
    Outcome want;
    const char* warning;  // after "finding <path> stays where it is: "
  } cases[] = {
      {"file: copied with its mode, owner and times, then removed",
       [](const std::string& finding) {
         WriteFile(finding, "across");
         ASSERT_EQ(::chown(finding.c_str(), 1234, 5678), 0);
         ASSERT_EQ(::chmod(finding.c_str(), 04750), 0);
         const timespec times[2] = {{1'000'000'000, 123}, {1'500'000'000, 456}};
         ASSERT_EQ(::utimensat(AT_FDCWD, finding.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
       },
       Outcome::kQuarantined, ""},
      {"pipe stays", [](const std::string& finding) { ASSERT_EQ(::mkfifo(finding.c_str(), 0600), 0); }, Outcome::kKept,
       "a pipe cannot be moved to another file system"},
      {"link stays", [](const std::string& finding) { fs::create_symlink("/", finding); }, Outcome::kKept,
       "a symbolic link cannot be moved to another file system"},
  };
  for (const Case& c : cases) {
    Stage stage;
    const TmpfsMount other(stage.root + "/mnt");
    if (!other.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << other.why() << "); needs root";
    const std::string finding = stage.root + "/mnt/evil.exe";
    c.make(finding);
    const struct stat seen = StatOf(finding);
    FindingQuarantine quarantine = stage.Open();
    ASSERT_NE(seen.st_dev, quarantine.quarantine().device());
    const int warnings = Warnings();

    const FindingQuarantine::Moved moved = quarantine.Move("evil", finding, EntryId::Of(seen));
    EXPECT_EQ(moved.outcome, c.want) << c.what;
    const std::vector<quarantine::Item> lines = stage.Lines();
    if (c.want != Outcome::kQuarantined) {
      EXPECT_TRUE(Exists(finding)) << c.what;
      EXPECT_TRUE(lines.empty()) << c.what;
      EXPECT_EQ(stage.Items(), 0u) << c.what;
      EXPECT_EQ(
          log_.Count(log::Level::Warning, "finding " + format::Quote(finding) + " stays where it is: " + c.warning), 1)
          << c.what;
      EXPECT_EQ(Warnings(), warnings + 1) << c.what;
      continue;
    }
    EXPECT_FALSE(Exists(finding)) << c.what;
    ASSERT_EQ(lines.size(), 1u) << c.what;
    ExpectLineDescribes(lines[0], finding, seen, testkit::Sha256Hex("across"), c.what);
    EXPECT_EQ(lines[0].atime_ns, Nanoseconds(seen.st_atim)) << c.what;
    const struct stat copy = StatOf(stage.Item(moved.id));
    EXPECT_EQ(ContentOf(stage.Item(moved.id)), "across") << c.what;
    EXPECT_EQ(copy.st_mode, seen.st_mode) << c.what;
    EXPECT_EQ(copy.st_uid, seen.st_uid) << c.what;
    EXPECT_EQ(copy.st_gid, seen.st_gid) << c.what;
    EXPECT_EQ(Nanoseconds(copy.st_mtim), Nanoseconds(seen.st_mtim)) << c.what;
    EXPECT_EQ(Nanoseconds(copy.st_atim), Nanoseconds(seen.st_atim)) << c.what;
    EXPECT_EQ(Warnings(), warnings) << c.what;
  }
}

// A sparse file on another file system costs the data its copy writes, and the copy has
// the same holes.
TEST_F(QuarantineFindingTest, ASparseFileIsCopiedAcrossAsSparseAsItIs) {
  constexpr uint64_t kBlock = 4096;
  constexpr uint64_t kLength = uint64_t{64} << 20;
  Stage stage;
  const TmpfsMount other(stage.root + "/mnt");
  if (!other.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << other.why() << "); needs root";
  const std::string finding = stage.root + "/mnt/evil.exe";
  std::string content(kBlock, 'x');
  WriteFile(finding, content);
  fs::resize_file(finding, kLength);
  content.resize(kLength);
  FindingQuarantine quarantine = stage.Open(2 * kBlock);  // a share of one block

  const FindingQuarantine::Moved moved = quarantine.Move("evil", finding, IdOf(finding));
  ASSERT_EQ(moved.outcome, Outcome::kQuarantined);
  const struct stat copy = StatOf(stage.Item(moved.id));
  EXPECT_EQ(static_cast<uint64_t>(copy.st_size), kLength);
  EXPECT_EQ(static_cast<uint64_t>(copy.st_blocks) * 512, kBlock);
  EXPECT_EQ(quarantine.quarantine().held(), kBlock);
  ASSERT_EQ(stage.Lines().size(), 1u);
  EXPECT_EQ(stage.Lines()[0].sha256, testkit::Sha256Hex(content));
  EXPECT_EQ(Warnings(), 0);
}

// One scan's findings in turn, against a cap of 8 blocks: each owner's share is 4 blocks.
TEST_F(QuarantineFindingTest, TheCapCountsSpaceOnDiskAndEachOwnerHasHalfOfIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give findings to other users";
  constexpr uint64_t kBlock = 4096;
  Stage stage;
  FindingQuarantine quarantine = stage.Open(8 * kBlock);
  const struct Step {
    const char* name;
    uid_t owner;
    uint64_t blocks;  // of data
    uint64_t length;  // past the data, a hole
    Outcome want;
    std::vector<const char*> purged;  // the owner's oldest items that made room
    const char* warning;              // after "finding <path> stays where it is: "
  } steps[] = {
      {"a1.exe", 1001, 2, 0, Outcome::kQuarantined, {}, nullptr},
      {"a2.exe", 1001, 2, 0, Outcome::kQuarantined, {}, nullptr},  // their share, full
      {"a3.exe", 1001, 1, 0, Outcome::kQuarantined, {"a1.exe"}, nullptr},
      {"sparse.exe", 1001, 1, uint64_t{64} << 20, Outcome::kQuarantined, {}, nullptr},  // 64 MiB, 1 block on disk
      {"big.exe",
       1001,
       5,
       0,
       Outcome::kHeld,
       {},
       "its 20480 bytes on disk would take the items of uid 1001 past their share of 16384, half the cap (they hold "
       "16384)"},
      {"r1.exe", 0, 2, 0, Outcome::kQuarantined, {}, nullptr},
      {"b0.exe", 1002, 2, 0, Outcome::kQuarantined, {}, nullptr},  // the cap, full
      {"r2.exe",
       0,
       1,
       0,
       Outcome::kHeld,
       {},
       "its 4096 bytes on disk would take the quarantine past its cap of 32768 (it holds 32768)"},
      {"r3.exe",
       0,
       3,
       0,
       Outcome::kHeld,
       {},
       "its 12288 bytes on disk would take the items of uid 0 past their share of 16384, half the cap (they hold "
       "8192)"},
      // Within their share, but nothing of theirs can make room in a full quarantine.
      {"c1.exe",
       1003,
       1,
       0,
       Outcome::kHeld,
       {},
       "its 4096 bytes on disk would take the quarantine past its cap of 32768 (it holds 32768)"},
      {"b1.exe", 1002, 1, 0, Outcome::kQuarantined, {"b0.exe"}, nullptr},
      {"a4.exe", 1001, 3, 0, Outcome::kQuarantined, {"a2.exe", "a3.exe"}, nullptr},
  };
  std::map<std::string, std::string> ids;  // by name
  int warnings = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string finding = stage.root + "/" + step.name;
    WriteFile(finding, std::string(step.blocks * kBlock, 'x'));
    if (step.length > 0) fs::resize_file(finding, step.length);
    ASSERT_EQ(::chown(finding.c_str(), step.owner, step.owner), 0);

    const FindingQuarantine::Moved moved = quarantine.Move("evil", finding, IdOf(finding));
    EXPECT_EQ(moved.outcome, step.want);
    EXPECT_EQ(Exists(finding), step.want != Outcome::kQuarantined);
    if (!moved.id.empty()) ids[step.name] = moved.id;
    if (!step.purged.empty()) {
      std::string named;
      for (const char* name : step.purged) {
        named += (named.empty() ? "" : ", ") + ids[name] + " " + format::Quote(stage.root + "/" + name);
        EXPECT_FALSE(Exists(stage.Item(ids[name]))) << name;
        ids.erase(name);
      }
      EXPECT_EQ(log_.Count(log::Level::Warning,
                           format::Sprintf(
                               "quarantine %q: purged %d %s of uid %d, the oldest, to make room for %q: ", stage.dir,
                               step.purged.size(), step.purged.size() == 1 ? "item" : "items", step.owner, finding) +
                               named),
                1)
          << log_.Text();
      ++warnings;
    }
    if (step.warning) {
      EXPECT_EQ(
          log_.Count(log::Level::Warning, "finding " + format::Quote(finding) + " stays where it is: " + step.warning),
          1)
          << log_.Text();
      ++warnings;
    }
    EXPECT_EQ(Warnings(), warnings);
  }
  std::vector<std::string> lines;
  for (const quarantine::Item& line : stage.Lines()) lines.push_back(fs::path(line.path).filename());
  EXPECT_EQ(lines, (std::vector<std::string>{"sparse.exe", "r1.exe", "b1.exe", "a4.exe"}));
  EXPECT_EQ(stage.Items(), 4u);
}

// Renames as the kernel does, but first swaps the entry for a new file, keeping the old
// one as "evil.exe.old": the swap lands between the last check and the rename.
int SwapThenRename(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat(from_dir, from, from_dir, "evil.exe.old") != 0) return -1;
  ::close(::openat(from_dir, from, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  return ::renameat(from_dir, from, to_dir, to);
}

TEST_F(QuarantineFindingTest, ChangedFindingStaysAndNothingMoves) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& home, const fs::path& outside)> swap;  // before the move
    RenameCall rename;
    const char* change;
    std::vector<const char*> survivors;  // below the directory that holds the root
    size_t lines;                        // a line written before the move stays, without its item
  } cases[] = {
      {"parent swapped for a link to a directory holding a same-named victim",
       [](const fs::path& home, const fs::path& outside) {
         fs::rename(home / "d", home / "d.old");
         fs::create_directory_symlink(outside, home / "d");
       },
       KernelRename,
       "a directory on its way is now a symbolic link",
       {"outside/evil.exe", "root-9/home/d.old/evil.exe"},
       0},
      {"entry replaced by another file",
       [](const fs::path& home, const fs::path&) {
         fs::rename(home / "d/evil.exe", home / "d/evil.exe.old");
         WriteFile(home / "d/evil.exe", "other");
       },
       KernelRename,
       "it is now another file",
       {"root-9/home/d/evil.exe", "root-9/home/d/evil.exe.old"},
       0},
      {"entry replaced between the check and the rename",
       [](const fs::path&, const fs::path&) {},
       SwapThenRename,
       "it was replaced as it moved",
       {"root-9/home/d/evil.exe", "root-9/home/d/evil.exe.old"},
       1},
  };
  for (const Case& c : cases) {
    Stage stage;
    WriteFile(stage.base / "outside/evil.exe", "victim");
    WriteFile(stage.root + "/home/d/evil.exe", "x");
    const std::string finding = stage.root + "/home/d/evil.exe";
    const EntryId seen = IdOf(finding);
    FindingQuarantine quarantine = stage.Open(kGiB, c.rename);
    const int warnings = Warnings();

    c.swap(stage.root + "/home", stage.base / "outside");
    EXPECT_EQ(quarantine.Move("evil", finding, seen).outcome, Outcome::kChanged) << c.what;
    EXPECT_EQ(log_.Count(log::Level::Warning,
                         "finding " + format::Quote(finding) + " not removed, it changed after the walk: " + c.change),
              1)
        << c.what;
    EXPECT_EQ(Warnings(), warnings + 1) << c.what;
    for (const char* survivor : c.survivors) EXPECT_TRUE(Exists(stage.base / survivor)) << c.what << ": " << survivor;
    EXPECT_EQ(ContentOf((stage.base / "outside/evil.exe").string()), "victim") << c.what;
    EXPECT_EQ(stage.Lines().size(), c.lines) << c.what;
    EXPECT_EQ(stage.Items(), 0u) << c.what;
  }
}

// Renames as the kernel does, after looking for the item's line in the manifest.
bool line_before_move = false;
int RenameAfterLookingForTheLine(int from_dir, const char* from, int to_dir, const char* to) {
  const UniqueFd dir(::openat(to_dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<quarantine::Entry> entries;
  EXPECT_EQ(quarantine::ReadManifest(dir.get(), entries), Error());
  line_before_move = entries.size() == 1 && entries[0].item && entries[0].item->id == to;
  return ::renameat(from_dir, from, to_dir, to);
}

TEST_F(QuarantineFindingTest, TheLineIsOnDiskBeforeTheItemMoves) {
  Stage stage;
  WriteFile(stage.root + "/evil.exe", "x");
  FindingQuarantine quarantine = stage.Open(kGiB, RenameAfterLookingForTheLine);
  line_before_move = false;
  EXPECT_EQ(quarantine.Move("evil", stage.root + "/evil.exe", IdOf(stage.root + "/evil.exe")).outcome,
            Outcome::kQuarantined);
  EXPECT_TRUE(line_before_move);
}

// The quarantine's own directory lies below the scan root: its manifest and items stay
// even when a row matches them.
TEST_F(QuarantineFindingTest, TheQuarantineDoesNotTakeItsOwnEntries) {
  Stage stage;
  WriteFile(stage.root + "/a.exe", "x");
  QuarantineDir dir;
  const std::string inside = stage.root + "/q";
  ASSERT_EQ(QuarantineDir::Open({inside}, dir), Error());
  FindingQuarantine quarantine(FindingLocator({stage.root}), std::move(dir));
  const FindingQuarantine::Moved moved = quarantine.Move("evil", stage.root + "/a.exe", IdOf(stage.root + "/a.exe"));
  ASSERT_EQ(moved.outcome, Outcome::kQuarantined);
  const std::string item = inside + "/items/" + moved.id;
  for (const std::string& own : {inside + "/manifest.jsonl", item, inside + "/items"}) {
    if (own == inside + "/items") fs::remove(item);  // an empty items directory is the quarantine's all the same
    EXPECT_EQ(quarantine.Move("evil", own, IdOf(own)).outcome, Outcome::kKept) << own;
    EXPECT_TRUE(Exists(own)) << own;
  }
}

}  // namespace
}  // namespace vorq::app
