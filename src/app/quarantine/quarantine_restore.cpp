#include "src/app/quarantine/quarantine_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/app/quarantine/quarantine_content.h"
#include "src/app/quarantine/quarantine_manifest.h"
#include "src/app/removal/unique_fd.h"

namespace vorq::app::quarantine {
namespace {

// The names from "/" to `path`; nothing for a path that is not absolute or has a "." or
// ".." in it, or names no entry of a directory. Empty names are passed over, as in "//etc".
std::optional<std::vector<std::string_view>> Names(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) names.push_back(name);
    path = slash == path.npos ? std::string_view() : path.substr(slash + 1);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

timespec Timespec(int64_t ns) {
  int64_t seconds = ns / 1000000000;
  int64_t rest = ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --seconds;
  }
  return timespec{static_cast<time_t>(seconds), static_cast<long>(rest)};
}

// Owner first: changing it clears the set-user-ID and set-group-ID bits that the mode
// then sets again. A link has no mode of its own.
Error ApplyAttributes(int dir, const char* name, const Item& item, const std::string& what) {
  if (::fchownat(dir, name, item.uid, item.gid, AT_SYMLINK_NOFOLLOW) != 0) return SysError("chown", what, errno);
  if ((item.mode & S_IFMT) != S_IFLNK && ::fchmodat(dir, name, item.mode & 07777, AT_SYMLINK_NOFOLLOW) != 0) {
    return SysError("chmod", what, errno);
  }
  const timespec times[2] = {Timespec(item.atime_ns), Timespec(item.mtime_ns)};
  if (::utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW) != 0) return SysError("set times of", what, errno);
  return {};
}

Error ApplyAttributes(int fd, const Item& item, const std::string& what) {
  if (::fchown(fd, item.uid, item.gid) != 0) return SysError("chown", what, errno);
  if (::fchmod(fd, item.mode & 07777) != 0) return SysError("chmod", what, errno);
  const timespec times[2] = {Timespec(item.atime_ns), Timespec(item.mtime_ns)};
  if (::futimens(fd, times) != 0) return SysError("set times of", what, errno);
  return {};
}

Error NotTheContent(const std::string& id) {
  return Error("not restored: the content of item " + id +
               " no longer has the SHA-256 its line gives; the item is left as it is");
}

// Nothing when the regular file `held` of items/ still has the content its line gives.
Error CheckContent(int items, const Item& item, const struct stat& held) {
  const UniqueFd fd(::openat(items, item.id.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return SysError("open", item.id, errno);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return SysError("fstat", item.id, errno);
  if (status.st_dev != held.st_dev || status.st_ino != held.st_ino) return Error("the item changed meanwhile");
  std::string sha256;
  if (Error err = app::CopyContent(fd.get(), static_cast<uint64_t>(status.st_size), -1, item.id, sha256)) return err;
  return sha256 == item.sha256 ? Error() : NotTheContent(item.id);
}

Error Exists(const std::string& what) {
  return Error("not restored: " + what + " exists; it and the item are left as they are");
}

// Nothing when the item may go into the directory `now` (its status): the very directory
// it was found in, or one that root or the item's owner owns. Anyone else's directory
// would hand them the item, such as a user who made a directory anew where another
// user's was.
Error CheckDirectory(const Item& item, const struct stat& now, const std::string& what) {
  const FoundIn found{static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino), now.st_uid};
  if (item.dir == found || now.st_uid == 0 || now.st_uid == item.uid) return {};
  const std::string owners = "it is owned by uid " + std::to_string(now.st_uid) +
                             ", neither root nor the item's owner (uid " + std::to_string(item.uid) + ")";
  if (!item.dir) {
    return Error(
        "not restored: the item's line does not say which directory it was found in (an older agent wrote "
        "it), and the directory of " +
        what + " is not safe for it: " + owners);
  }
  return Error("not restored: the directory of " + what + " is not the one the item was found in, and " + owners);
}

class Restorer {
 public:
  Restorer(const Quarantine& quarantine, const Item& item, const struct stat& held, int parent, std::string name)
      : items_(quarantine.items.get()),
        item_(item),
        held_(held),
        parent_(parent),
        name_(std::move(name)),
        what_(format::Quote(item.path)) {}

  Error Run() {
    // Set on the item while it is still in the quarantine, where no one else can reach
    // it; a rename keeps them. A file with other links is someone's file under other
    // names too, perhaps another user's who changed its mode since: only the name goes
    // back.
    if (!NameOnly()) {
      if (Error err = ApplyAttributes(items_, item_.id.c_str(), item_, what_)) return err;
    }
    if (::renameat2(items_, item_.id.c_str(), parent_, name_.c_str(), RENAME_NOREPLACE) == 0) return {};
    switch (errno) {
      case EEXIST: return Exists(what_);
      case EXDEV: return Copy();
      case EINVAL: return Link();  // a file system without the no-replace rename
      default: return SysError("rename", what_, errno);
    }
  }

 private:
  bool NameOnly() const { return held_.st_nlink > 1; }

  // A hard link never replaces a name either.
  Error Link() {
    if (::linkat(items_, item_.id.c_str(), parent_, name_.c_str(), 0) != 0) {
      if (errno == EEXIST) return Exists(what_);
      return SysError("link", what_, errno);
    }
    return RemoveItem();
  }

  Error Copy() {
    // A copy would be a file of its own, split off from its other names.
    if (NameOnly()) {
      return Error("not restored: the item's file has " + std::to_string(held_.st_nlink) +
                   " links, and its name cannot go back to another file system: only a copy could");
    }
    switch (held_.st_mode & S_IFMT) {
      case S_IFREG: return CopyFile();
      case S_IFLNK: {
        std::string target(static_cast<size_t>(held_.st_size) + 1, '\0');
        const ssize_t n = ::readlinkat(items_, item_.id.c_str(), target.data(), target.size());
        if (n < 0) return SysError("readlink", item_.id, errno);
        if (static_cast<size_t>(n) >= target.size()) return Error("the item changed meanwhile");
        target.resize(static_cast<size_t>(n));
        return MakeAnew("symlink", ::symlinkat(target.c_str(), parent_, name_.c_str()));
      }
      default:
        return MakeAnew("mknod", ::mknodat(parent_, name_.c_str(), (held_.st_mode & S_IFMT) | 0600, held_.st_rdev));
    }
  }

  // A link or special file made in the item's place: `made` is what the call returned.
  Error MakeAnew(const char* call, int made) {
    if (made != 0) return errno == EEXIST ? Exists(what_) : SysError(call, what_, errno);
    if (Error err = ApplyAttributes(parent_, name_.c_str(), item_, what_)) {
      ::unlinkat(parent_, name_.c_str(), 0);
      return err;
    }
    return RemoveItem();
  }

  Error CopyFile() {
    const UniqueFd from(::openat(items_, item_.id.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from) return SysError("open", item_.id, errno);
    struct stat status;
    if (::fstat(from.get(), &status) != 0) return SysError("fstat", item_.id, errno);
    if (status.st_dev != held_.st_dev || status.st_ino != held_.st_ino) return Error("the item changed meanwhile");
    const UniqueFd to(::openat(parent_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) return errno == EEXIST ? Exists(what_) : SysError("create", what_, errno);
    std::string sha256;
    Error err = app::CopyContent(from.get(), static_cast<uint64_t>(status.st_size), to.get(), item_.id, sha256);
    if (!err && sha256 != item_.sha256) err = NotTheContent(item_.id);
    if (!err) err = ApplyAttributes(to.get(), item_, what_);
    if (!err && ::fsync(to.get()) != 0) err = SysError("fsync", what_, errno);
    if (err) {
      RemovePartial(to.get());
      return err;
    }
    return RemoveItem();
  }

  // Only the copy this restore made, should someone have put another entry in its place.
  void RemovePartial(int fd) {
    struct stat made;
    struct stat there;
    if (::fstat(fd, &made) == 0 && ::fstatat(parent_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == there.st_dev && made.st_ino == there.st_ino) {
      ::unlinkat(parent_, name_.c_str(), 0);
    }
  }

  Error RemoveItem() {
    if (::unlinkat(items_, item_.id.c_str(), 0) != 0) {
      return Error("restored " + what_ +
                   ", but its copy in the quarantine stays: " + SysErrorText("unlink", item_.id, errno));
    }
    return {};
  }

  int items_;
  const Item& item_;
  const struct stat& held_;
  int parent_;
  std::string name_;
  std::string what_;
};

}  // namespace

bool HasFile(const Quarantine& quarantine, const std::string& id) {
  struct stat status;
  return quarantine.items && ::fstatat(quarantine.items.get(), id.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

Error Restore(const Quarantine& quarantine, const std::string& id, Restored& restored, Openat2Call openat2) {
  ManifestLock lock;
  if (Error err = ManifestLock::Take(quarantine.dir.get(), lock)) return err;
  std::vector<Entry> entries;
  if (Error err = ReadManifest(quarantine.dir.get(), entries)) return err;
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& entry) { return entry.item && entry.item->id == id; });
  if (found == entries.end()) return Error("no item " + id + " in the quarantine");
  const Item& item = *found->item;
  restored.path = item.path;
  const std::string what = format::Quote(item.path);

  struct stat held;
  if (!quarantine.items || ::fstatat(quarantine.items.get(), id.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) {
    if (quarantine.items && errno != ENOENT) return SysError("stat", id, errno);
    return Error("item " + id + " is incomplete: its file never reached the quarantine");
  }
  if ((held.st_mode & S_IFMT) != (item.mode & S_IFMT) || S_ISDIR(held.st_mode)) {
    return Error("item " + id + " is not of the type its line gives");
  }

  std::optional<std::vector<std::string_view>> names = Names(item.path);
  if (!names) return Error("not restored: " + what + " is not an absolute path to an entry");
  const std::string name(names->back());
  names->pop_back();
  const UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return SysError("open", "/", errno);
  const OpenedDir parent = BeneathOpener(openat2).Open(root.get(), *names);
  switch (parent.error) {
    case 0: break;
    case ELOOP: return Error("not restored: a directory on the way to " + what + " is now a symbolic link");
    case ENOTDIR: return Error("not restored: a directory on the way to " + what + " is no longer a directory");
    case ENOENT: return Error("not restored: the directory of " + what + " is gone");
    default: return SysError("open the directory of", what, parent.error);
  }
  struct stat directory;
  if (::fstat(parent.fd.get(), &directory) != 0) return SysError("fstat the directory of", what, errno);
  if (Error err = CheckDirectory(item, directory, what)) return err;
  if (S_ISREG(held.st_mode)) {
    if (Error err = CheckContent(quarantine.items.get(), item, held)) return err;
  }

  if (Error err = Restorer(quarantine, item, held, parent.fd.get(), name).Run()) return err;
  restored.links = held.st_nlink;

  std::vector<std::string> lines;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it != found) lines.push_back(it->text);
  }
  if (Error err = RewriteManifest(quarantine.dir.get(), lines)) {
    return Error("restored " + what + ", but its line stays in the manifest: " + err.message());
  }
  return {};
}

}  // namespace vorq::app::quarantine
