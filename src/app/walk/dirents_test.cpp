#include "src/app/walk/dirents.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "testkit/agent/temp_tree.h"

namespace vorq::app {
namespace {

using testkit::TempTree;

using namespace std::chrono_literals;

std::map<std::string, bool> Listing(const std::vector<DirEntry>& entries) {
  std::map<std::string, bool> out;
  for (const DirEntry& e : entries) out[e.name] = e.is_dir;
  return out;
}

using Ordered = std::vector<std::pair<std::string, bool>>;

Ordered InOrder(const std::vector<DirEntry>& entries) {
  Ordered out;
  for (const DirEntry& e : entries) out.emplace_back(e.name, e.is_dir);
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
  // Full reads go on where short ones may end the listing (the local file systems it is
  // meant for fill each read).
  const auto listing = ListDir(AT_FDCWD, tree.root(), tree.root(), ListMode{.short_read_ends = true});
  ASSERT_GE(listing.fd, 0);
  ::close(listing.fd);
  EXPECT_EQ(Listing(listing.entries).size(), 1000u);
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
      {"dir", DT_UNKNOWN, true, 0},  {"file", DT_UNKNOWN, false, 0},      {"link", DT_UNKNOWN, false, 0},
      {"big", DT_UNKNOWN, false, 0}, {"gone", DT_UNKNOWN, false, ENOENT}, {"gone", DT_DIR, true, 0},
      {"file", DT_LNK, false, 0},  // a known type is trusted
  };
  for (const Case& c : cases) {
    const EntryKind kind = KindOf(fd, c.name, c.type);
    EXPECT_EQ(kind.is_dir, c.is_dir) << c.name;
    EXPECT_EQ(kind.error, c.error) << c.name;
  }
  ::close(fd);
}

struct Listed {
  std::string name;
  unsigned char type;
};
using Batch = std::vector<Listed>;

// The records one getdents64 call would fill for `batch`, laid out after the C library's
// struct dirent64 rather than after the offsets the parser uses.
std::string Records(const Batch& batch) {
  std::string out;
  for (const Listed& entry : batch) {
    const size_t name_at = offsetof(struct dirent64, d_name);
    const uint16_t length = (name_at + entry.name.size() + 1 + 7) / 8 * 8;
    const uint64_t inode = 1;
    std::string record(length, '\0');
    std::memcpy(record.data() + offsetof(struct dirent64, d_ino), &inode, sizeof inode);
    std::memcpy(record.data() + offsetof(struct dirent64, d_reclen), &length, sizeof length);
    record[offsetof(struct dirent64, d_type)] = static_cast<char>(entry.type);
    std::memcpy(record.data() + name_at, entry.name.data(), entry.name.size());
    out += record;
  }
  return out;
}

// Copies the records of `batch` into a read buffer, failing as the kernel does when the
// buffer is too small.
ssize_t Deliver(const Batch& batch, void* buffer, size_t size) {
  const std::string records = Records(batch);
  if (records.size() > size) {
    errno = EINVAL;
    return -1;
  }
  std::memcpy(buffer, records.data(), records.size());
  return static_cast<ssize_t>(records.size());
}

// One directory whose reads deliver `batches` in turn, then fail with `error` (0: the
// listing ends there).
class ScriptedDir final : public DirSystem {
 public:
  ScriptedDir(std::vector<Batch> batches, int error) : batches_(std::move(batches)), error_(error) {}

  int Open(int, const std::string&, bool) override { return kFd; }
  ssize_t Read(int fd, void* buffer, size_t size) override {
    EXPECT_EQ(fd, kFd);
    if (next_ < batches_.size()) return Deliver(batches_[next_++], buffer, size);
    if (error_ == 0) return 0;
    errno = error_;
    return -1;
  }
  void Close(int fd) override {
    EXPECT_EQ(fd, kFd);
    ++closed_;
  }
  int closed() const { return closed_; }

 private:
  static constexpr int kFd = 7;
  std::vector<Batch> batches_;
  size_t next_ = 0;
  int error_;
  int closed_ = 0;
};

TEST(Dirents, ListingThatBreaksOffKeepsWhatWasRead) {
  const Batch first = {{".", DT_DIR}, {"..", DT_DIR}, {"b", DT_REG}, {"a", DT_DIR}};
  const Batch second = {{"c", DT_LNK}};
  struct Case {
    std::vector<Batch> batches;
    int error;  // of the read after the batches; 0: the listing ends there
    Ordered entries;
    std::string logged;  // empty: nothing logged
  };
  const Case cases[] = {
      {{first, second}, 0, {{"b", false}, {"a", true}, {"c", false}}, ""},
      {{first, second}, EIO, {{"b", false}, {"a", true}, {"c", false}}, "readdir /d: Input/output error"},
      {{first}, ENOENT, {{"b", false}, {"a", true}}, "readdir /d: No such file or directory"},
      {{}, EIO, {}, "readdir /d: Input/output error"},
  };
  for (const Case& c : cases) {
    ScriptedDir dir(c.batches, c.error);
    testing::internal::CaptureStderr();
    const auto entries = DirentsWith(dir, "/d", false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(InOrder(entries), c.entries) << c.logged;
    EXPECT_EQ(dir.closed(), 1) << c.logged;
    if (c.logged.empty()) {
      EXPECT_EQ(log, "");
      continue;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(log.ends_with(" level=error msg=\"读取所有条目: " + c.logged + "\"\n")) << log;
  }
}

// The scripted directory answers in pieces, as FUSE and network file systems may: a mode
// that lets a short read end the listing must be given only where that cannot happen, and
// not below a mount point the caller did not know of.
TEST(Dirents, ShortReadEndsTheListingOnlyWhereTheModeSaysSo) {
  const Batch first = {{".", DT_DIR}, {"a", DT_REG}};  // "." has inode number 1
  const Batch second = {{"c", DT_REG}};
  struct Case {
    ListMode mode;
    Ordered entries;
  };
  const Case cases[] = {
      {ListMode{}, {{"a", false}, {"c", false}}},
      {ListMode{.short_read_ends = true}, {{"a", false}}},
      {ListMode{.short_read_ends = true, .self_ino = 1}, {{"a", false}}},
      {ListMode{.short_read_ends = true, .self_ino = 2}, {{"a", false}, {"c", false}}},
  };
  for (const Case& c : cases) {
    ScriptedDir dir({first, second}, 0);
    const auto listing = ListDir(dir, AT_FDCWD, "/d", "/d", c.mode);
    EXPECT_EQ(InOrder(listing.entries), c.entries) << c.mode.short_read_ends << " " << c.mode.self_ino;
  }
}

// One directory whose opens fail `open_failures` times and whose reads, after the first
// batch, fail `read_failures` times before the second batch comes; all with `error`.
class FailingDir final : public DirSystem {
 public:
  FailingDir(int error, int open_failures, int read_failures)
      : error_(error), open_failures_(open_failures), read_failures_(read_failures) {}

  int Open(int, const std::string&, bool) override { return Fail(open_failures_) ? -1 : kFd; }
  ssize_t Read(int, void* buffer, size_t size) override {
    if (reads_ == 1 && Fail(read_failures_)) return -1;
    switch (reads_++) {
      case 0:
        return Deliver({{"a", DT_REG}}, buffer, size);
      case 1:
        return Deliver({{"b", DT_REG}}, buffer, size);
      default:
        return 0;
    }
  }
  void Close(int) override {}

 private:
  static constexpr int kFd = 7;
  bool Fail(int& failures) {
    if (failures == 0) return false;
    --failures;
    errno = error_;
    return true;
  }
  int error_;
  int open_failures_;
  int read_failures_;
  int reads_ = 0;
};

// Lack of descriptors or memory, on the second attempt too, makes a listing worthless;
// any other failure keeps today's outcome, and one failure of either kind is survived.
TEST(Dirents, ExhaustionTwiceInARowIsReported) {
  const int errors[] = {EMFILE, ENFILE, ENOMEM, ENOBUFS, EACCES, ENOENT, ENOTDIR, ELOOP, EIO};
  for (const int error : errors) {
    SCOPED_TRACE(std::strerror(error));
    const int exhausted = IsExhaustion(error) ? error : 0;
    struct Case {
      int open_failures, read_failures;
      bool opened;
      Ordered entries;
      int exhausted;
    };
    const Case cases[] = {
        {1, 0, true, {{"a", false}, {"b", false}}, 0},
        {2, 0, false, {}, exhausted},
        {0, 1, true, exhausted ? Ordered{{"a", false}, {"b", false}} : Ordered{{"a", false}}, 0},
        {0, 2, true, {{"a", false}}, exhausted},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.open_failures << " failed opens, " << c.read_failures << " failed reads");
      FailingDir dir(error, c.open_failures, c.read_failures);
      testing::internal::CaptureStderr();
      const auto listing = ListDir(dir, AT_FDCWD, "/d", "/d", ListMode{});
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(listing.fd >= 0, c.opened);
      EXPECT_EQ(InOrder(listing.entries), c.entries);
      EXPECT_EQ(listing.exhausted, c.exhausted);
    }
  }
}

// Directories whose first read waits until the test lets the listings go, to hold many
// listings in progress at once. "/held/broken" breaks off after its first batch and
// "/held/unopenable" cannot be opened, to show that failed listings give their permit back.
class HeldDirs final : public DirSystem {
 public:
  static constexpr auto kLimit = 10s;  // no wait of the test is longer

  static std::string Name(int i) { return i == 0 ? "broken" : i == 1 ? "unopenable" : std::to_string(i); }
  // What dirents gives for the i-th directory.
  static Ordered Entries(int i) {
    if (i == 1) return {};
    return {{"sub", true}, {Name(i), false}};
  }

  int Open(int, const std::string& dir, bool) override {
    if (dir == "/held/unopenable") {
      errno = EACCES;
      return -1;
    }
    const std::lock_guard lock(mutex_);
    const int fd = next_fd_++;
    open_[fd] = Opened{dir.substr(dir.rfind('/') + 1), 0};
    most_inside_ = std::max(most_inside_, static_cast<int>(open_.size()));
    changed_.notify_all();
    return fd;
  }
  ssize_t Read(int fd, void* buffer, size_t size) override {
    std::string name;
    int reads;
    {
      std::unique_lock lock(mutex_);
      Opened& opened = open_.at(fd);
      name = opened.name;
      reads = opened.reads++;
      // A test that never lets go fails on its own waits; this one only ends the listing.
      if (reads == 0) changed_.wait_for(lock, kLimit, [&] { return released_; });
    }
    if (reads == 0) {
      return Deliver({{".", DT_DIR}, {"..", DT_DIR}, {"sub", DT_DIR}, {name, DT_REG}}, buffer, size);
    }
    if (name != "broken") return 0;
    errno = EIO;
    return -1;
  }
  void Close(int fd) override {
    const std::lock_guard lock(mutex_);
    open_.erase(fd);
    changed_.notify_all();
  }

  // Whether `done` (called under the lock) holds within `limit`.
  template <class Done>
  bool Await(Done done, std::chrono::milliseconds limit = kLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(*this); });
  }
  void Finished() {
    const std::lock_guard lock(mutex_);
    ++finished_;
    changed_.notify_all();
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Starts a new round of held listings.
  void Reset() {
    const std::lock_guard lock(mutex_);
    released_ = false;
    finished_ = 0;
    most_inside_ = 0;
  }

  int MostInside() {
    const std::lock_guard lock(mutex_);
    return most_inside_;
  }

  // Under the lock only (in Await).
  int inside() const { return static_cast<int>(open_.size()); }
  int finished() const { return finished_; }

 private:
  struct Opened {
    std::string name;
    int reads;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Opened> open_;
  int next_fd_ = 100;
  int most_inside_ = 0;
  int finished_ = 0;
  bool released_ = false;
};

// Listings stuck at the gate cannot be joined, so a wait that runs out ends the program
// rather than letting it hang.
void OrAbort(bool done, const char* what) {
  if (done) return;
  ADD_FAILURE() << what;
  std::abort();
}

TEST(Dirents, AtMostTwentyListingsAtOnceInTheProcess) {
  constexpr int kListings = kDirReadPermits + 5;
  HeldDirs dirs;
  testing::internal::CaptureStderr();
  // The second round gets all permits again only if every listing of the first, failed or
  // not, gave its permit back.
  for (int round = 0; round < 2; ++round) {
    dirs.Reset();
    std::vector<std::vector<DirEntry>> results(kListings);
    std::vector<std::thread> threads;
    for (int i = 0; i < kListings; ++i) {
      threads.emplace_back([&dirs, &results, i] {
        results[i] = DirentsWith(dirs, "/held/" + HeldDirs::Name(i), false);
        dirs.Finished();
      });
    }
    OrAbort(dirs.Await([](const HeldDirs& d) { return d.inside() == kDirReadPermits; }),
            "the listings in progress never reached the number of permits");
    // A correct gate keeps the rest out however long this lasts; the time only gives a
    // broken one the chance to show.
    EXPECT_FALSE(dirs.Await([](const HeldDirs& d) { return d.inside() > kDirReadPermits; }, 200ms))
        << "round " << round;
    dirs.Release();
    OrAbort(dirs.Await([](const HeldDirs& d) { return d.finished() == kListings; }),
            "the listings did not all finish after they were let go");
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(dirs.MostInside(), kDirReadPermits) << "round " << round;
    for (int i = 0; i < kListings; ++i) {
      EXPECT_EQ(InOrder(results[i]), HeldDirs::Entries(i)) << HeldDirs::Name(i);
    }
  }
  const std::string log = testing::internal::GetCapturedStderr();
  // Per round: the failed first open, and the read that broke off.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  EXPECT_NE(log.find("读取所有条目: readdir /held/broken: Input/output error"), log.npos) << log;
}

}  // namespace
}  // namespace vorq::app
