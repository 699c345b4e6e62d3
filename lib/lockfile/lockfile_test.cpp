#include "lib/lockfile/lockfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testkit/base/temp_dir.h"

namespace vorq::lockfile {
namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// A live process of ours that waits until the object goes.
class WaitingChild {
 public:
  WaitingChild() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    // No data is sent: read blocks while a write end is open and returns 0 once the last one is
    // closed. The child therefore closes its inherited copy of fds[1]; with that open it would
    // keep itself waiting.
    if (pid_ == 0) {
      ::close(fds[1]);
      char c;
      while (::read(fds[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    release_ = fds[1];
  }
  // The pipe is closed before the wait; the other way round waitpid would block on a child that is
  // itself waiting for the close.
  ~WaitingChild() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  int release_;
};

// Gives an id that has just stopped existing. The waitpid matters: an unreaped child stays a
// zombie, and kill would still find it.
pid_t DeadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::string OwnLine() { return std::to_string(::getpid()) + "\n"; }

TEST(Lockfile, RelativePathsRaiseTheFault) {
  for (const char* path : {"", "run/vorq.pid", "./vorq.pid"}) {
    // New accepts a relative path but keeps an empty one in its place; the fault comes later, from
    // TryLock.
    Lockfile lock = New(path);
    EXPECT_EQ(lock.path(), "") << path;
    try {
      lock.TryLock();
      ADD_FAILURE() << "no fault for " << path;
    } catch (const NotAbsoluteFault& fault) {
      EXPECT_STREQ(fault.what(), "Lockfiles must be given as absolute path names");
    }
  }
  EXPECT_THROW(Lockfile().TryLock(), NotAbsoluteFault);
  EXPECT_EQ(New("/run/vorq.pid").path(), "/run/vorq.pid");
}

TEST(Lockfile, TakesAFreeLockAndLeavesOnlyTheLockFile) {
  TempDir dir;
  const std::string path = dir.path() + "/vorq.pid";
  ASSERT_EQ(New(path).TryLock(), Error());
  EXPECT_EQ(ReadFile(path), OwnLine());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"vorq.pid"});
  auto [owner, err] = New(path).GetOwner();
  EXPECT_EQ(err, Error());
  EXPECT_EQ(owner, ::getpid());
}

TEST(Lockfile, ReplacesStaleLockFiles) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"dead owner", std::to_string(DeadPid()) + "\n"},
      {"not a number", "abc"},
      {"empty", ""},
      {"zero", "0\n"},
      // Our own id in a file that is not ours: left over from an earlier boot.
      {"own id", OwnLine()},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.path() + "/vorq.pid";
    WriteFile(path, c.content);
    EXPECT_EQ(New(path).TryLock(), Error()) << c.name;
    EXPECT_EQ(ReadFile(path), OwnLine()) << c.name;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"vorq.pid"}) << c.name;
  }
}

TEST(Lockfile, LiveOwnerMakesItBusy) {
  // Forked before the file is written, so the child does not count as started after it and stays a
  // valid owner.
  WaitingChild other;
  TempDir dir;
  const std::string path = dir.path() + "/vorq.pid";
  const std::string content = std::to_string(other.pid()) + "\n";
  WriteFile(path, content);

  Error err = New(path).TryLock();
  EXPECT_EQ(err, ErrLockBusy);
  EXPECT_TRUE(err.temporary());
  EXPECT_EQ(err.message(), "Locked by other process");
  EXPECT_EQ(ReadFile(path), content);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"vorq.pid"});
  EXPECT_EQ(New(path).GetOwner().pid, other.pid());
}

// After a reboot the recorded number may belong to a process that started after the
// file was written: it is not the owner.
TEST(Lockfile, ProcessStartedAfterTheFileWasWrittenIsNoOwner) {
  TempDir dir;
  const std::string path = dir.path() + "/vorq.pid";
  WaitingChild other;
  WriteFile(path, std::to_string(other.pid()) + "\n");
  // Entry 0 is the access time, entry 1 the modification time. Moved back 3600 seconds, the file
  // is older than the child just forked; without this step the same content would make the lock
  // busy, as in LiveOwnerMakesItBusy.
  const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), an_hour_ago, 0), 0);

  EXPECT_EQ(New(path).GetOwner().err, ErrLockOwnerGone);
  EXPECT_EQ(New(path).TryLock(), Error());
  EXPECT_EQ(ReadFile(path), OwnLine());
}

TEST(Lockfile, StartTimeComesFromProc) {
  const int64_t started = processStartTime(::getpid());
  ASSERT_GT(started, 0);
  EXPECT_LE(started, static_cast<int64_t>(::time(nullptr)) + 1);
  EXPECT_TRUE(ownsLockFile(::getpid(), ::time(nullptr)));
  // With a start at second 1000, a file time of 999 still passes and 998 does not.
  EXPECT_TRUE(ownsLockFile(::getpid(), static_cast<time_t>(started - 1)));  // the second of slack
  EXPECT_FALSE(ownsLockFile(::getpid(), static_cast<time_t>(started - 2)));
  EXPECT_EQ(processStartTime(DeadPid()), -1);
}

// A link or a pipe planted at the lock path is neither read nor replaced.
TEST(Lockfile, LinkOrPipeAtTheLockPathIsAnError) {
  TempDir dir;
  const std::string target = dir.path() + "/target";
  const std::string path = dir.path() + "/vorq.pid";
  WriteFile(target, OwnLine());
  // Following the first link would find this process's own id, reading /dev/zero has no end, and a
  // plain blocking open of a pipe waits for a writer.
  const struct {
    const char* name;
    std::function<int()> plant;
    bool is_link;
  } cases[] = {
      {"link to a file", [&] { return ::symlink(target.c_str(), path.c_str()); }, true},
      {"link to /dev/zero", [&] { return ::symlink("/dev/zero", path.c_str()); }, true},
      {"pipe", [&] { return ::mkfifo(path.c_str(), 0644); }, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.plant(), 0) << c.name;
    EXPECT_TRUE(New(path).TryLock()) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.is_link) << c.name;
    EXPECT_EQ(S_ISFIFO(st.st_mode), !c.is_link) << c.name;
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
  EXPECT_EQ(ReadFile(target), OwnLine());
}

TEST(Lockfile, MissingDirectoryIsAPlainError) {
  TempDir dir;
  Error err = New(dir.path() + "/missing/vorq.pid").TryLock();
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.temporary());
  // The dot after the name shows which file the message is about: the temporary one, named after
  // the lock path plus a dot and a suffix.
  EXPECT_NE(err.message().find(dir.path() + "/missing/vorq.pid."), std::string::npos) << err.message();
}

TEST(Lockfile, GetOwnerErrors) {
  TempDir dir;
  const std::string path = dir.path() + "/vorq.pid";
  EXPECT_TRUE(New(path).GetOwner().err);  // no file
  WriteFile(path, "x\n");
  EXPECT_EQ(New(path).GetOwner().err, ErrLockPidInvalid);
  WriteFile(path, std::to_string(DeadPid()) + "\n");
  EXPECT_EQ(New(path).GetOwner().err, ErrLockOwnerGone);
}

// A process we may not signal counts as gone. Needs a process of another user: as
// root the check runs in a child that drops to an unprivileged user.
TEST(Lockfile, OwnerWeMayNotSignalIsStale) {
  if (::getuid() != 0) {
    if (isRunning(1)) GTEST_SKIP() << "no process of another user to try";
    TempDir dir;
    const std::string path = dir.path() + "/vorq.pid";
    WriteFile(path, "1\n");
    EXPECT_EQ(New(path).TryLock(), Error());
    EXPECT_EQ(ReadFile(path), OwnLine());
    return;
  }
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.path() + "/vorq.pid";
  WriteFile(path, OwnLine());  // names this root-owned, running process
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    bool ok = !isRunning(::getppid()) && !New(path).TryLock() && ReadFile(path) == std::to_string(::getpid()) + "\n";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Several processes race for a free lock: exactly one wins, the others find it busy.
TEST(Lockfile, OneWinnerAmongRacingProcesses) {
  TempDir dir;
  const std::string path = dir.path() + "/vorq.pid";
  constexpr int kRacers = 8;
  // Closing a write end serves as a broadcast: start lets all racers go at once, release lets them
  // exit, and results carries one byte from each back to the parent.
  int start[2], results[2], release[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(results), 0);
  ASSERT_EQ(::pipe(release), 0);
  std::vector<pid_t> racers;
  for (int i = 0; i < kRacers; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      ::close(release[1]);
      char c;
      while (::read(start[0], &c, 1) > 0) {
      }
      Error err = New(path).TryLock();
      char code = !err ? 'W' : err == ErrLockBusy ? 'B' : 'E';
      (void)!::write(results[1], &code, 1);
      while (::read(release[0], &c, 1) > 0) {  // hold the lock until all have tried
      }
      ::_exit(0);
    }
    racers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // all racers start now
  ::close(results[1]);
  std::string codes;
  while (codes.size() < kRacers) {
    pollfd pfd{results[0], POLLIN, 0};
    // Ten seconds without news from a racer fails the test instead of blocking it for good.
    ASSERT_EQ(::poll(&pfd, 1, 10000), 1) << "racers did not report";
    char buf[kRacers];
    ssize_t n = ::read(results[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    codes.append(buf, static_cast<size_t>(n));
  }
  ::close(release[1]);
  for (pid_t pid : racers) ::waitpid(pid, nullptr, 0);
  ::close(results[0]);
  ::close(release[0]);

  EXPECT_EQ(std::count(codes.begin(), codes.end(), 'W'), 1) << codes;
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 'B'), kRacers - 1) << codes;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"vorq.pid"});
}

TEST(ScanPidLine, ReadsOnePositiveIdOnItsLine) {
  const struct {
    const char* content;
    pid_t want;  // 0: ErrLockPidInvalid
  } cases[] = {
      {"1234\n", 1234},  {"42", 42},
      {"  42 \t\n", 42}, {"7\r\n", 7},
      {"+9\n", 9},       {"5\nmore", 5},
      {"", 0},           {"\n", 0},
      {"abc", 0},        {"0\n", 0},
      {"-5\n", 0},       {"12 34\n", 0},
      {"12abc\n", 0},    {"99999999999999999999\n", 0},
  };
  for (const auto& c : cases) {
    PidResult got = scanPidLine(c.content);
    EXPECT_EQ(got.pid, c.want) << '"' << c.content << '"';
    EXPECT_EQ(got.err, c.want ? Error() : ErrLockPidInvalid) << '"' << c.content << '"';
  }
}

TEST(MakePidFile, WritesAPrivateFileRemovedWithTheObject) {
  TempDir dir;
  std::string tmp_path;
  {
    auto [file, err] = makePidFile(dir.path() + "/vorq.pid", 4321);
    ASSERT_EQ(err, Error());
    tmp_path = file->path();
    EXPECT_EQ(tmp_path.rfind(dir.path() + "/vorq.pid.", 0), 0u);
    // "/vorq.pid." is 10 characters long, so the search starts at the suffix and digits in the
    // directory's name do not count.
    EXPECT_NE(tmp_path.find_first_of("0123456789", dir.path().size() + 10), std::string::npos);
    EXPECT_EQ(ReadFile(tmp_path), "4321\n");
    struct stat st {};
    ASSERT_EQ(::stat(tmp_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_NE(::access(tmp_path.c_str(), F_OK), 0);
  EXPECT_TRUE(makePidFile(dir.path() + "/missing/vorq.pid", 1).err);
}

}  // namespace
}  // namespace vorq::lockfile
