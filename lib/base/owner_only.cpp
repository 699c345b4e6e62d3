#include "lib/base/owner_only.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <system_error>
#include <utility>

namespace vorq {
namespace {

// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

Error SystemError(int code) { return Error(std::generic_category().message(code)); }

std::string Who(uid_t uid) { return uid == 0 ? "root" : "user " + std::to_string(uid); }

const char* KindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::kDirectory: return "not a directory";
    case EntryKind::kRegularFile: return "not a regular file";
    case EntryKind::kAny: break;
  }
  return "a symbolic link";
}

bool IsOfKind(mode_t mode, EntryKind kind) {
  switch (kind) {
    case EntryKind::kDirectory: return S_ISDIR(mode);
    case EntryKind::kRegularFile: return S_ISREG(mode);
    case EntryKind::kAny: break;
  }
  return !S_ISLNK(mode);
}

// Never blocks on a FIFO nor takes a terminal: a wrong kind is refused once open.
int OpenFlags(EntryKind kind) {
  switch (kind) {
    case EntryKind::kDirectory: return O_RDONLY | O_DIRECTORY;
    case EntryKind::kRegularFile: return O_RDONLY | O_NONBLOCK | O_NOCTTY;
    case EntryKind::kAny: break;
  }
  return O_PATH;
}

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
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// -1, with `error` set unless the rule allows a missing entry and `code` says it is one.
int Failed(int code, const OwnerOnly& rule, Error& error) {
  if (code != ENOENT || !rule.missing_allowed) error = SystemError(code);
  return -1;
}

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

}  // namespace

Error CheckOwnerOnly(int fd, const OwnerOnly& rule) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return SystemError(errno);
  if (!IsOfKind(st.st_mode, rule.kind)) return Error(KindText(rule.kind));
  if (!rule.owner) return Error();
  if (st.st_uid != *rule.owner) return Error("owned by " + Who(st.st_uid) + ", not " + Who(*rule.owner));
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return Error("writable by group or others");
  return Error();
}

int OpenOwnerOnly(int at, const std::string& name, const OwnerOnly& rule, Error& error) {
  error = Error();
  Fd fd(::openat(at, name.c_str(), OpenFlags(rule.kind) | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // A link at the last name, or for a directory any other kind of entry.
    if (errno == ELOOP || (errno == ENOTDIR && rule.kind == EntryKind::kDirectory)) {
      error = Error(KindText(rule.kind));
      return -1;
    }
    return Failed(errno, rule, error);
  }
  if ((error = CheckOwnerOnly(fd.get(), rule))) return -1;
  return fd.Release();
}

int OpenOwnerOnlyPath(const std::string& path, const OwnerOnly& rule, Error& error) {
  error = Error();
  if (path.empty()) return Failed(ENOENT, rule, error);
  Fd dir(OpenStart(path));
  if (dir.get() < 0) return Failed(errno, rule, error);
  std::deque<std::string> names;
  PushNames(path, names);
  int links = 0;
  for (;;) {
    if (names.empty()) return OpenOwnerOnly(dir.get(), ".", rule, error);  // "/", ".", or a link to one
    const std::string name = std::move(names.front());
    names.pop_front();
    Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return Failed(errno, rule, error);
    struct stat st;
    if (::fstat(next.get(), &st) != 0) return Failed(errno, rule, error);
    if (S_ISLNK(st.st_mode)) {
      if (rule.owner && st.st_uid != 0 && st.st_uid != *rule.owner) {
        error = Error("reached through a link owned by " + Who(st.st_uid));
        return -1;
      }
      if (++links > kMaxLinks) return Failed(ELOOP, rule, error);
      char target[PATH_MAX];
      const ssize_t size = ::readlinkat(next.get(), "", target, sizeof target);
      if (size < 0) return Failed(errno, rule, error);
      if (static_cast<size_t>(size) >= sizeof target) return Failed(ENAMETOOLONG, rule, error);
      const std::string_view text(target, static_cast<size_t>(size));
      if (text.starts_with('/')) dir.Reset(OpenStart(text));
      if (dir.get() < 0) return Failed(errno, rule, error);
      PushNames(text, names);
      continue;
    }
    // The last name is opened anew by OpenOwnerOnly, which follows no link put there meanwhile.
    if (names.empty()) return OpenOwnerOnly(dir.get(), name, rule, error);
    dir.Reset(next.Release());
  }
}

}  // namespace vorq
