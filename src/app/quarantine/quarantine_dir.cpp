#include "src/app/quarantine/quarantine_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/base/format.h"
#include "src/app/quarantine/quarantine_manifest.h"

namespace vorq::app {
namespace {

constexpr mode_t kMode = 0700;

// Opens the directory `name` of `at`, made with kMode when missing, and checks that
// `owner` alone may change it. `shown` names it in the error.
Error OpenChecked(int at, const char* name, const std::string& shown, uid_t owner, UniqueFd& out, struct stat& status) {
  const std::string quoted = format::Quote(shown);
  const bool made = ::mkdirat(at, name, kMode) == 0;
  if (!made && errno != EEXIST) {
    if (errno == ENOENT) {
      return Error("quarantine directory " + quoted + ": its parent directory must exist (only the last name is made)");
    }
    return Error("quarantine directory " + quoted + ": cannot make it: " + std::strerror(errno));
  }
  out = UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out) {
    if (errno == ELOOP || errno == ENOTDIR) return Error("quarantine directory " + quoted + ": not a directory");
    return Error("quarantine directory " + quoted + ": cannot open it: " + std::strerror(errno));
  }
  // A directory made just now gets exactly kMode, whatever the umask took away.
  if ((made && ::fchmod(out.get(), kMode) != 0) || ::fstat(out.get(), &status) != 0) {
    return Error("quarantine directory " + quoted + ": " + std::strerror(errno));
  }
  if (status.st_uid != owner) {
    return Error("quarantine directory " + quoted + " refused: owned by uid " + std::to_string(status.st_uid) +
                 ", not " + std::to_string(owner));
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Error("quarantine directory " + quoted + " refused: writable by group or others");
  }
  return Error();
}

// What the entries of the open directory `dir` take on disk, by the owner of each.
std::map<uid_t, uint64_t> SpaceOfEntries(int dir) {
  std::map<uid_t, uint64_t> space;
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return space;
  DIR* stream = ::fdopendir(listed);
  if (stream == nullptr) {
    ::close(listed);
    return space;
  }
  while (const dirent* entry = ::readdir(stream)) {
    struct stat status;
    if (::fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
      space[status.st_uid] += SpaceOf(status);
    }
  }
  ::closedir(stream);
  return space;
}

}  // namespace

Error QuarantineDir::Open(const QuarantineOptions& options, QuarantineDir& out, uid_t owner) {
  out = QuarantineDir();
  // A relative path would name a directory wherever the agent happens to run.
  if (!options.dir.starts_with('/')) {
    return Error("quarantine directory " + format::Quote(options.dir) + " refused: not an absolute path");
  }
  struct stat status;
  if (Error err = OpenChecked(AT_FDCWD, options.dir.c_str(), options.dir, owner, out.dir_, status)) return err;
  out.dir_id_ = EntryId::Of(status);
  const std::string items = options.dir + "/" + quarantine::kItemsName;
  if (Error err = OpenChecked(out.dir_.get(), quarantine::kItemsName, items, owner, out.items_, status)) return err;
  out.items_id_ = EntryId::Of(status);
  out.path_ = options.dir;
  out.max_ = options.max;
  out.held_by_ = SpaceOfEntries(out.items_.get());
  for (const auto& [owner, space] : out.held_by_) out.held_ += space;
  return Error();
}

uint64_t QuarantineDir::HeldBy(uid_t owner) const {
  const auto it = held_by_.find(owner);
  return it == held_by_.end() ? 0 : it->second;
}

uint64_t QuarantineDir::Excess(uid_t owner, uint64_t size) const {
  // Each sum stays far below 2^64: what a file system holds, plus one file's size.
  const uint64_t in_all = held_ + size;
  const uint64_t theirs = HeldBy(owner) + size;
  const uint64_t share = max_ / 2;
  return std::max(in_all > max_ ? in_all - max_ : 0, theirs > share ? theirs - share : 0);
}

void QuarantineDir::Add(uid_t owner, uint64_t size) {
  held_ += size;
  held_by_[owner] += size;
}

void QuarantineDir::Remove(uid_t owner, uint64_t size) {
  uint64_t& theirs = held_by_[owner];
  const uint64_t gone = std::min(size, theirs);
  theirs -= gone;
  held_ -= std::min(held_, gone);
}

bool QuarantineDir::Holds(int dir) const {
  struct stat status;
  if (::fstat(dir, &status) != 0) return false;
  const EntryId id = EntryId::Of(status);
  return id == dir_id_ || id == items_id_;
}

}  // namespace vorq::app
