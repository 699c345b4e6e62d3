#include "src/app/quarantine/quarantine_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/base/format.h"
#include "lib/base/owner_only.h"
#include "src/app/quarantine/quarantine_manifest.h"

namespace vorq::app {
namespace {

constexpr mode_t kMode = 0700;

Error Refused(const std::string& shown, const std::string& why) {
  return Error("quarantine directory " + format::Quote(shown) + ": " + why);
}

// What becomes of a directory that is missing.
enum class Missing { kMade, kRefused, kAllowed };

// Opens the directory `name` of `at` (made first with kMode, as `missing` says), refused
// unless only `owner` can change it. `shown` names it in the error.
Error OpenChecked(int at, const std::string& name, const std::string& shown, uid_t owner, Missing missing,
                  UniqueFd& out) {
  bool made = false;
  if (missing == Missing::kMade) {
    made = ::mkdirat(at, name.c_str(), kMode) == 0;
    if (!made && errno == ENOENT) return Refused(shown, "its parent directory must exist (only the last name is made)");
    if (!made && errno != EEXIST) return Refused(shown, std::string("cannot make it: ") + std::strerror(errno));
  }
  const OwnerOnly rule{.kind = EntryKind::kDirectory, .owner = owner, .missing_allowed = missing == Missing::kAllowed};
  Error why;
  out = UniqueFd(OpenOwnerOnly(at, name, rule, why));
  if (why) return Refused(shown, why.message());
  // A directory made just now gets exactly kMode, whatever the umask took away.
  if (made && ::fchmod(out.get(), kMode) != 0) return Refused(shown, std::strerror(errno));
  return Error();
}

// The quarantine at `path` and its items directory, made when `make`.
Error OpenBoth(const std::string& path, uid_t owner, bool make, quarantine::Quarantine& out) {
  if (Error err = OpenChecked(AT_FDCWD, path, path, owner, make ? Missing::kMade : Missing::kRefused, out.dir)) {
    return err;
  }
  return OpenChecked(out.dir.get(), quarantine::kItemsName, path + "/" + quarantine::kItemsName, owner,
                     make ? Missing::kMade : Missing::kAllowed, out.items);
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

namespace quarantine {

Error OpenQuarantine(const std::string& path, uid_t owner, Quarantine& quarantine) {
  return OpenBoth(path, owner, false, quarantine);
}

}  // namespace quarantine

Error QuarantineDir::Open(const QuarantineOptions& options, QuarantineDir& out, uid_t owner) {
  out = QuarantineDir();
  // A relative path would name a directory wherever the agent happens to run.
  if (!options.dir.starts_with('/')) return Refused(options.dir, "not an absolute path");
  if (Error err = OpenBoth(options.dir, owner, true, out.dirs_)) return err;
  struct stat dir;
  struct stat items;
  if (::fstat(out.dir(), &dir) != 0 || ::fstat(out.items(), &items) != 0) {
    return Refused(options.dir, std::strerror(errno));
  }
  out.dir_id_ = EntryId::Of(dir);
  out.items_id_ = EntryId::Of(items);
  out.path_ = options.dir;
  out.max_ = options.max;
  out.held_by_ = SpaceOfEntries(out.items());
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
