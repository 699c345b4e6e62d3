#include "src/app/removal/finding_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "src/app/walk/held_spacing.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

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

FindingPlace Settled(FindingOutcome outcome) { return FindingPlace{UniqueFd(), std::string(), outcome}; }

// Whether the way to the directory `deepest` levels below a root keeps the one `level`
// levels down. openat2 takes many names in one call, so the densest spacing, every one
// of the last few directories, is left to it.
bool KeptOnTheWay(size_t level, size_t deepest) {
  return level == deepest || (level % kHeldSpacing == 0 && HeldOnTheWay(level, deepest));
}

}  // namespace

FindingLocator::FindingLocator(const std::vector<std::string>& roots, Openat2Call openat2) : opener_(openat2) {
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

std::string_view FindingLocator::WayName(size_t level) const {
  const size_t begin = level == 0 ? 0 : way_.ends[level - 1];
  return std::string_view(way_.names).substr(begin, way_.ends[level] - begin);
}

OpenedDir FindingLocator::Reach(size_t root, std::span<const std::string_view> names) {
  if (way_.root != root) {
    way_ = Way();
    way_.root = root;
  }
  size_t shared = 0;
  while (shared < names.size() && shared < way_.ends.size() && WayName(shared) == names[shared]) ++shared;
  while (!way_.held.empty() && way_.held.back().first > shared) way_.held.pop_back();
  way_.ends.resize(shared);
  way_.names.resize(shared == 0 ? 0 : way_.ends.back());

  const size_t deepest = names.size();
  size_t level = way_.held.empty() ? 0 : way_.held.back().first;
  int at = way_.held.empty() ? roots_[root].dir.get() : way_.held.back().second.get();
  for (size_t next = level + 1; next <= deepest; ++next) {
    if (!KeptOnTheWay(next, deepest)) continue;
    OpenedDir opened = opener_.Open(at, names.subspan(level, next - level));
    if (opened.error != 0) return opened;
    at = opened.fd.get();
    way_.held.emplace_back(next, std::move(opened.fd));
    for (size_t named = way_.ends.size(); named < next; ++named) {
      way_.names.append(names[named]);
      way_.ends.push_back(way_.names.size());
    }
    level = next;
  }
  // What the new way does not want any more goes; the deepest stays, as the place's own.
  std::erase_if(way_.held, [&](const auto& held) { return !KeptOnTheWay(held.first, deepest); });
  return opener_.Open(at, {});
}

FindingPlace FindingLocator::Locate(const std::string& path) {
  for (size_t index = 0; index < roots_.size(); ++index) {
    const Root& root = roots_[index];
    std::optional<std::vector<std::string_view>> names = NamesBelow(root.path, path);
    if (!names) continue;
    if (names->empty()) {
      if (!root.parent) return Settled(FindingOutcome::kKept);
      OpenedDir parent = opener_.Open(root.parent.get(), {});
      if (parent.error != 0) return Settled(FindingOutcome::kKept);
      return FindingPlace{std::move(parent.fd), root.name, std::nullopt};
    }
    std::string name(names->back());
    names->pop_back();
    OpenedDir parent = Reach(index, *names);
    switch (parent.error) {
      case 0: return FindingPlace{std::move(parent.fd), std::move(name), std::nullopt};
      case ELOOP: return Settled(Changed(path, "a directory on its way is now a symbolic link"));
      case ENOTDIR: return Settled(Changed(path, "a directory on its way is no longer a directory"));
      case ENOENT: return Settled(FindingOutcome::kGone);
      default: return Settled(FindingOutcome::kKept);
    }
  }
  return Settled(FindingOutcome::kKept);
}

std::optional<FindingOutcome> CheckEntry(int dir, const std::string& name, const std::string& path, const EntryId& id,
                                         struct stat& status) {
  // First from what the kernel holds already: a file system mounted on the finding since
  // the walk (a FUSE server that never answers) shows as another entry without being asked.
  const EntryId now = EntryId::At(dir, name.c_str());
  if (now.type == 0) return errno == ENOENT ? FindingOutcome::kGone : FindingOutcome::kKept;
  if (std::optional<FindingOutcome> changed = CompareEntry(now, id, path)) return changed;
  if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? FindingOutcome::kGone : FindingOutcome::kKept;
  }
  if (std::optional<FindingOutcome> changed = CompareEntry(EntryId::Of(status), id, path)) return changed;
  // A link that leads nowhere stays, as it always has: the existence test follows links.
  struct stat target;
  if (id.type == S_IFLNK && ::fstatat(dir, name.c_str(), &target, 0) != 0) return FindingOutcome::kKept;
  return std::nullopt;
}

std::optional<FindingOutcome> CompareEntry(const EntryId& now, const EntryId& seen, const std::string& path) {
  if (now.type != seen.type) return Changed(path, "it is now a " + KindName(now.type));
  if (now != seen) return Changed(path, "it is now another " + KindName(now.type));
  return std::nullopt;
}

FindingOutcome Changed(const std::string& path, const std::string& what) {
  log::Warnf("finding %q not removed, it changed after the walk: %s", path, what);
  return FindingOutcome::kChanged;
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

}  // namespace vorq::app
