#include "lib/lockfile/lockfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
  Error err;
};

ReadResult ReadAll(const std::string& path) {
  ReadResult r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.err = SysError("open", path, errno);
    return r;
  }
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r.err = SysError("read", path, errno);
    if (n <= 0) break;
    r.content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return r;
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

PidResult Lockfile::GetOwner() const {
  auto [content, err] = ReadAll(path_);
  if (err) return {0, err};
  PidResult owner = scanPidLine(content);
  if (owner.err) return owner;
  if (!isRunning(owner.pid)) return {0, ErrLockOwnerGone};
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
      return Error(format::Sprintf("link %s %s: %s", tmp->path(), path_,
                                   std::generic_category().message(errno)));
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
