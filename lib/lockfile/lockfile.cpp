#include "lib/lockfile/lockfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"

namespace vorq::lockfile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string RandomDigits() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return std::to_string(rng());
}

Error WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

struct ReadResult {
  std::string content;
  time_t written = 0;  // the file's modification time
  Error err;
};

// The lock file's content and when it was last written. A link, a device or a pipe at
// the lock path is an error rather than something to read: a PID file pointing at
// /dev/zero would never end.
ReadResult ReadLockFile(const std::string& path) {
  ReadResult r;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    r.err = SysError("open", path, errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.err = SysError("stat", path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    r.err = Error(format::Sprintf("open %s: not a regular file", path));
  } else {
    r.written = st.st_mtim.tv_sec;
    // A PID line is a few bytes; more than this is no PID file of ours.
    constexpr size_t kMaxContent = 4096;
    char buf[512];
    while (r.content.size() < kMaxContent) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) r.err = SysError("read", path, errno);
      if (n <= 0) break;
      r.content.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return r;
}

// Seconds since the epoch at which the system booted; -1 when /proc cannot tell.
int64_t BootTime() {
  std::FILE* f = std::fopen("/proc/stat", "re");
  if (!f) return -1;
  int64_t btime = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long long value = 0;
    if (std::sscanf(line, "btime %lld", &value) == 1) {
      btime = value;
      break;
    }
  }
  std::fclose(f);
  return btime;
}

}  // namespace

Lockfile New(std::string_view path) {
  if (path.empty() || path.front() != '/') return Lockfile();
  return Lockfile(std::string(path));
}

PidFile::~PidFile() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

MadePidFile makePidFile(const std::string& lock_path, pid_t pid) {
  MadePidFile made;
  // A clash with another temporary file is only bad luck: draw again a few times.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = lock_path + "." + RandomDigits();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      made.err = SysError("open", path, errno);
      return made;
    }
    auto file = std::make_unique<PidFile>(fd, std::move(path));
    made.err = WriteAll(fd, std::to_string(pid) + "\n", file->path());
    if (!made.err) made.file = std::move(file);
    return made;
  }
  made.err = SysError("open", lock_path + ".*", EEXIST);
  return made;
}

PidResult scanPidLine(std::string_view content) {
  size_t i = 0;
  while (i < content.size() && IsBlank(content[i])) ++i;
  const char* first = content.data() + i;
  const char* last = content.data() + content.size();
  if (first != last && *first == '+') ++first;  // a sign is part of a number's text
  long long value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || value <= 0 || value != static_cast<pid_t>(value)) return {0, ErrLockPidInvalid};
  while (end != last && IsBlank(*end)) ++end;
  if (end != last && *end != '\n') return {0, ErrLockPidInvalid};
  return {static_cast<pid_t>(value), {}};
}

bool isRunning(pid_t pid) { return ::kill(pid, 0) == 0; }

int64_t processStartTime(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return -1;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The command name in field 2 may hold blanks and parentheses: count fields from
  // the last ')'. Field 22 is the start time in clock ticks after boot.
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long ticks = 0;
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &ticks) !=
      1) {
    return -1;
  }
  const long hz = ::sysconf(_SC_CLK_TCK);
  const int64_t boot = BootTime();
  if (hz <= 0 || boot < 0) return -1;
  return boot + static_cast<int64_t>(ticks / static_cast<unsigned long long>(hz));
}

bool ownsLockFile(pid_t pid, time_t written) {
  const int64_t started = processStartTime(pid);
  // Boot time and start ticks are each rounded down to whole seconds: allow one of slack.
  return started < 0 || started <= static_cast<int64_t>(written) + 1;
}

PidResult Lockfile::GetOwner() const {
  auto [content, written, err] = ReadLockFile(path_);
  if (err) return {0, err};
  PidResult owner = scanPidLine(content);
  if (owner.err) return owner;
  if (!isRunning(owner.pid) || !ownsLockFile(owner.pid, written)) return {0, ErrLockOwnerGone};
  return owner;
}

Error Lockfile::TryLock() const {
  if (path_.empty() || path_.front() != '/') throw NotAbsoluteFault();
  const pid_t self = ::getpid();
  // Each round either takes the lock, gives up, or removes a stale lock file and tries
  // again; another process may win the next round.
  for (;;) {
    auto [tmp, err] = makePidFile(path_, self);
    if (err) return err;
    if (::link(tmp->path().c_str(), path_.c_str()) != 0 && errno != EEXIST) {
      return Error(format::Sprintf("link %s %s: %s", tmp->path(), path_, std::generic_category().message(errno)));
    }
    struct stat tmp_st {};
    struct stat lock_st {};
    if (::fstat(tmp->fd(), &tmp_st) != 0) return SysError("stat", tmp->path(), errno);
    if (::lstat(path_.c_str(), &lock_st) != 0) {
      return errno == ENOENT ? ErrLockVanished : SysError("lstat", path_, errno);
    }
    if (tmp_st.st_dev == lock_st.st_dev && tmp_st.st_ino == lock_st.st_ino) {
      // Through our own descriptor: a chmod by path would follow a symbolic link that
      // someone planted at the lock path.
      ::fchmod(tmp->fd(), 0644);
      return {};
    }
    PidResult owner = GetOwner();
    if (!owner.err && owner.pid != self) return ErrLockBusy;
    if (owner.err && owner.err != ErrLockOwnerGone && owner.err != ErrLockPidInvalid) return owner.err;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return SysError("remove", path_, errno);
  }
}

}  // namespace vorq::lockfile
