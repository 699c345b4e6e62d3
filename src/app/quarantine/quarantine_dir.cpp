#include "src/app/quarantine/quarantine_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

// The sizes of the entries of the open directory `dir`.
uint64_t SizeOfEntries(int dir) {
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return 0;
  DIR* stream = ::fdopendir(listed);
  if (stream == nullptr) {
    ::close(listed);
    return 0;
  }
  uint64_t total = 0;
  while (const dirent* entry = ::readdir(stream)) {
    struct stat status;
    if (::fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
      total += static_cast<uint64_t>(status.st_size);
    }
  }
  ::closedir(stream);
  return total;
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
  out.held_ = SizeOfEntries(out.items_.get());
  return Error();
}

bool QuarantineDir::Holds(int dir) const {
  struct stat status;
  if (::fstat(dir, &status) != 0) return false;
  const EntryId id = EntryId::Of(status);
  return id == dir_id_ || id == items_id_;
}

}  // namespace vorq::app
