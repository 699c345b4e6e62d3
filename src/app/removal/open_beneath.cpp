#include "src/app/removal/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace vorq::app {
namespace {

// O_PATH: the descriptors only serve as starting points of *at calls, so neither read
// permission nor an open of the directory itself is needed.
constexpr uint64_t kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

OpenedDir Failed(int error) { return OpenedDir{UniqueFd(), error}; }

}  // namespace

OpenedDir BeneathOpener::Open(int dir, std::span<const std::string_view> names) {
  if (names.empty()) {
    const int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? Failed(errno) : OpenedDir{UniqueFd(fd), 0};
  }
  if (openat2_) {
    OpenedDir opened = ByOpenat2(dir, names);
    if (opened.error != ENOSYS && opened.error != EPERM) return opened;
    openat2_ = nullptr;
  }
  return ByName(dir, names);
}

OpenedDir BeneathOpener::ByOpenat2(int dir, std::span<const std::string_view> names) {
  UniqueFd held;
  int at = dir;
  std::string chunk;
  for (size_t next = 0; next < names.size();) {
    // openat2 takes at most PATH_MAX bytes at once, so a longer path goes in pieces,
    // each from where the one before ended.
    chunk.clear();
    while (next < names.size() && (chunk.empty() || chunk.size() + 1 + names[next].size() < PATH_MAX)) {
      if (!chunk.empty()) chunk += '/';
      chunk += names[next++];
    }
    const int fd = openat2_(at, chunk.c_str(), kDirFlags, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    if (fd < 0) return Failed(errno);
    held = UniqueFd(fd);
    at = held.get();
  }
  return OpenedDir{std::move(held), 0};
}

OpenedDir BeneathOpener::ByName(int dir, std::span<const std::string_view> names) {
  UniqueFd held;
  int at = dir;
  for (const std::string_view view : names) {
    const std::string name(view);
    const int fd = ::openat(at, name.c_str(), kDirFlags | O_NOFOLLOW);
    if (fd < 0) {
      // O_DIRECTORY | O_NOFOLLOW answers ENOTDIR for a link too; openat2 says ELOOP.
      int error = errno;
      struct stat status;
      if (error == ENOTDIR && ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        error = ELOOP;
      }
      return Failed(error);
    }
    held = UniqueFd(fd);
    at = held.get();
  }
  return OpenedDir{std::move(held), 0};
}

}  // namespace vorq::app
