#include "src/app/remove_finding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "src/log/logger.h"

namespace vorq::app {
namespace {

using Outcome = FindingRemoval::Outcome;

UniqueFd OpenRootDir(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The names that lead from `root` to `path`, empty for the root itself; nothing when
// `path` lies elsewhere. Empty names are passed over: the walk names the entries of "/"
// "//etc".
std::optional<std::vector<std::string_view>> NamesBelow(std::string_view root, std::string_view path) {
  if (!path.starts_with(root)) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  if (!root.ends_with('/') && !rest.empty() && !rest.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> names;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    if (!name.empty()) names.push_back(name);
    rest = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);
  }
  return names;
}

std::string KindName(mode_t type) {
  switch (type) {
    case S_IFREG: return "file";
    case S_IFDIR: return "directory";
    case S_IFLNK: return "symbolic link";
    case S_IFCHR: return "character device";
    case S_IFBLK: return "block device";
    case S_IFIFO: return "pipe";
    case S_IFSOCK: return "socket";
    default: return "special file";
  }
}

Outcome Changed(const std::string& path, const std::string& what) {
  log::Warnf("finding %q not removed, it changed after the walk: %s", path, what);
  return Outcome::kChanged;
}

}  // namespace

FindingRemoval::FindingRemoval(const std::vector<std::string>& roots, Openat2Call openat2) : opener_(openat2) {
  for (const std::string& path : roots) {
    Root& root = roots_.emplace_back();
    root.path = path;
    root.dir = OpenRootDir(path);
    const size_t slash = path.rfind('/');
    root.name = slash == path.npos ? path : path.substr(slash + 1);
    if (root.name.empty()) continue;  // "/" has no parent
    root.parent = OpenRootDir(slash == path.npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  }
}

Outcome FindingRemoval::Remove(const std::string& path, const EntryId& id) {
  for (const Root& root : roots_) {
    std::optional<std::vector<std::string_view>> names = NamesBelow(root.path, path);
    if (!names) continue;
    if (names->empty()) return root.parent ? RemoveEntry(root.parent.get(), root.name, path, id) : Outcome::kKept;
    const std::string name(names->back());
    names->pop_back();
    const OpenedDir parent = opener_.Open(root.dir.get(), *names);
    switch (parent.error) {
      case 0: return RemoveEntry(parent.fd.get(), name, path, id);
      case ELOOP: return Changed(path, "a directory on its way is now a symbolic link");
      case ENOTDIR: return Changed(path, "a directory on its way is no longer a directory");
      case ENOENT: return Outcome::kGone;
      default: return Outcome::kKept;
    }
  }
  return Outcome::kKept;
}

Outcome FindingRemoval::RemoveEntry(int dir, const std::string& name, const std::string& path, const EntryId& id) {
  struct stat status;
  if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Outcome::kGone : Outcome::kKept;
  }
  const EntryId now = EntryId::Of(status);
  if (now.type != id.type) return Changed(path, "it is now a " + KindName(now.type));
  if (now != id) return Changed(path, "it is now another " + KindName(now.type));
  // A link that leads nowhere stays, as it always has: the existence test follows links.
  if (now.type == S_IFLNK && ::fstatat(dir, name.c_str(), &status, 0) != 0) return Outcome::kKept;
  // Between the check and the unlink only the name in `dir` can change, and only by
  // someone who may already remove entries of that directory.
  if (::unlinkat(dir, name.c_str(), now.type == S_IFDIR ? AT_REMOVEDIR : 0) != 0) {
    return errno == ENOENT ? Outcome::kGone : Outcome::kKept;
  }
  return Outcome::kRemoved;
}

}  // namespace vorq::app
