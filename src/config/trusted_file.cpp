#include "src/config/trusted_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <system_error>
#include <utility>

namespace vorq::config {
namespace {

// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

Error SystemError(int error) { return Error(std::generic_category().message(error)); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(-1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() { return std::exchange(fd_, -1); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Pushes the names of `path` in front of `names`, in order.
void PushNames(std::string_view path, std::deque<std::string>& names) {
  std::deque<std::string> front;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") front.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  names.insert(names.begin(), front.begin(), front.end());
}

int OpenStart(std::string_view path) {
  return ::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The errno of a failed call, kept apart from the message so that the caller can tell a
// missing file.
struct OpenError {
  Error error;
  int code = 0;
};

OpenError Failed(int code) { return {SystemError(code), code}; }

// Opens `path` for reading as root, following only the links root owns.
OpenError OpenForRoot(const std::string& path, Fd& out) {
  Fd dir(OpenStart(path));
  if (dir.get() < 0) return Failed(errno);
  std::deque<std::string> names;
  PushNames(path, names);
  if (names.empty()) return {Error("not a regular file")};
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return Failed(errno);
    struct stat st;
    if (::fstat(next.get(), &st) != 0) return Failed(errno);
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != 0) return {Error("reached through a link owned by user " + std::to_string(st.st_uid))};
      if (++links > kMaxLinks) return Failed(ELOOP);
      char target[PATH_MAX];
      const ssize_t size = ::readlinkat(next.get(), "", target, sizeof target);
      if (size < 0) return Failed(errno);
      const std::string_view text(target, static_cast<size_t>(size));
      if (text.starts_with('/')) dir.Reset(OpenStart(text));
      if (dir.get() < 0) return Failed(errno);
      PushNames(text, names);
      continue;
    }
    if (names.empty()) {
      // The last name, opened for reading now; O_NOFOLLOW refuses a link put there meanwhile.
      out.Reset(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
      return out.get() < 0 ? Failed(errno) : OpenError{};
    }
    dir.Reset(next.Release());
  }
  return Failed(EISDIR);
}

}  // namespace

Error CheckTrusted(const struct stat& st, uid_t euid) {
  if (euid != 0) return Error();
  if (st.st_uid != 0) return Error("owned by user " + std::to_string(st.st_uid) + ", not root");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return Error("writable by group or others");
  return Error();
}

Error ReadTrustedFile(const std::string& path, uid_t euid, size_t max_bytes, std::string& bytes, bool* missing) {
  Fd fd;
  OpenError opened;
  if (euid == 0) {
    opened = OpenForRoot(path, fd);
  } else {
    fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) opened = Failed(errno);
  }
  if (missing) *missing = opened.code == ENOENT;
  if (opened.error) return opened.error;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return SystemError(errno);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return Error(too_large);
  if (Error err = CheckTrusted(st, euid)) return err;
  bytes.clear();
  char buffer[4096];
  while (bytes.size() <= max_bytes) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return Error();
    if (got < 0 && errno != EINTR) return SystemError(errno);
    if (got > 0) bytes.append(buffer, static_cast<size_t>(got));
  }
  return Error(too_large);
}

}  // namespace vorq::config
