#include "src/app/quarantine/quarantine_purge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lib/base/sys_error.h"
#include "src/app/quarantine/quarantine_dir.h"
#include "src/app/quarantine/quarantine_manifest.h"

namespace vorq::app::quarantine {
namespace {

// Every name in items/, also those no line names any more.
Error ItemNames(int items, std::set<std::string>& names) {
  const int fd = ::openat(items, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysError("open", kItemsName, errno);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return SysError("open", kItemsName, errno);
  }
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace(name);
  }
  const int error = errno;
  ::closedir(listing);
  return error ? SysError("read", kItemsName, error) : Error();
}

// Removes the files `files` of items/ and the lines of `entries` that `due` picks, but
// not the line of an item whose file could not be removed: that id goes into `kept`, and
// the first such failure is returned after the rest is done. `purged` counts the lines
// removed.
Error RemoveItems(int dir, int items, const std::vector<Entry>& entries, const std::set<std::string>& files,
                  const std::function<bool(const Entry&)>& due, std::set<std::string>& kept, size_t& purged) {
  Error first;
  for (const std::string& name : files) {
    if (items < 0 || ::unlinkat(items, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (!first) first = SysError("unlink", std::string(kItemsName) + "/" + name, errno);
    kept.insert(name);
  }
  std::vector<std::string> lines;
  for (const Entry& entry : entries) {
    if (due(entry) && !(entry.item && kept.contains(entry.item->id))) {
      ++purged;
    } else {
      lines.push_back(entry.text);
    }
  }
  if (purged > 0) {
    if (Error err = RewriteManifest(dir, lines)) {
      purged = 0;
      return err;
    }
  }
  return first;
}

}  // namespace

Error Purge(const Quarantine& quarantine, std::optional<std::chrono::sys_seconds> cutoff, size_t& purged) {
  purged = 0;
  ManifestLock lock;
  if (Error err = ManifestLock::Take(quarantine.dir.get(), lock)) return err;
  std::vector<Entry> entries;
  if (Error err = ReadManifest(quarantine.dir.get(), entries)) return err;

  const auto due = [&](const Entry& entry) {
    if (!cutoff) return true;
    if (!entry.item) return false;
    const std::optional<std::chrono::sys_seconds> when = ParseTime(entry.item->time);
    return when && *when < *cutoff;
  };
  std::set<std::string> files;
  for (const Entry& entry : entries) {
    if (entry.item && due(entry)) files.insert(entry.item->id);
  }
  if (!cutoff && quarantine.items) {
    if (Error err = ItemNames(quarantine.items.get(), files)) return err;
  }
  std::set<std::string> kept;
  return RemoveItems(quarantine.dir.get(), quarantine.items ? quarantine.items.get() : -1, entries, files, due, kept,
                     purged);
}

Error PurgeOldest(int dir, int items, uid_t owner, uint64_t room, std::vector<Purged>& purged) {
  purged.clear();
  std::vector<Entry> entries;
  if (Error err = ReadManifest(dir, entries)) return err;
  std::vector<Purged> chosen;
  uint64_t freed = 0;
  for (const Entry& entry : entries) {
    if (freed >= room) break;
    struct stat status;
    if (!entry.item || ::fstatat(items, entry.item->id.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        status.st_uid != owner || S_ISDIR(status.st_mode)) {
      continue;
    }
    chosen.push_back({entry.item->id, entry.item->path, SpaceOf(status)});
    freed += chosen.back().space;
  }
  if (freed < room) return {};

  std::set<std::string> files;
  for (const Purged& item : chosen) files.insert(item.id);
  const auto due = [&](const Entry& entry) { return entry.item && files.contains(entry.item->id); };
  std::set<std::string> kept;
  size_t lines = 0;
  const Error err = RemoveItems(dir, items, entries, files, due, kept, lines);
  for (Purged& item : chosen) {
    if (!kept.contains(item.id)) purged.push_back(std::move(item));
  }
  return err;
}

std::optional<std::chrono::seconds> ParseAge(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  int64_t count = 0;
  const char* end = text.data() + text.size() - 1;
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  if (error != std::errc() || stop != end || count < 0) return std::nullopt;
  int64_t unit = 0;
  switch (*end) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
  }
  if (count > INT64_MAX / unit) return std::nullopt;
  return std::chrono::seconds(count * unit);
}

}  // namespace vorq::app::quarantine
