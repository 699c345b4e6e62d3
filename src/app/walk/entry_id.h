// The identity of one directory entry as the walk saw it. A path is only a question: by the
// time a finding is removed, any directory on its way may have been swapped for a link, so
// removal compares what it reaches with this before it changes anything.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>

namespace vorq::app {

struct EntryId {
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t type = 0;  // the S_IFMT bits of the mode; 0 when nothing was seen

  static EntryId Of(const struct stat& status) {
    return EntryId{status.st_dev, status.st_ino, status.st_mode & S_IFMT};
  }
  // The identity of the entry `name` of the open directory `dir`, links not followed,
  // from what the kernel holds already (AT_STATX_DONT_SYNC): a FUSE or network server is
  // not asked, so one that never answers cannot hold the caller, not even when it was
  // mounted on the entry since. {} with errno set when it cannot be read. With
  // `follow_link`, the identity of what a link there leads to.
  static EntryId At(int dir, const char* name, bool follow_link = false);
  friend bool operator==(const EntryId&, const EntryId&) = default;
};

inline EntryId EntryId::At(int dir, const char* name, bool follow_link) {
  // Kernels before 4.11 have no statx: said once, not asked again for every entry.
  static std::atomic<bool> no_statx{false};
  const int links = follow_link ? 0 : AT_SYMLINK_NOFOLLOW;
  if (!no_statx.load(std::memory_order_relaxed)) {
    struct statx status;
    if (::statx(dir, name, links | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &status) == 0) {
      return EntryId{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                     static_cast<mode_t>(status.stx_mode & S_IFMT)};
    }
    if (errno != ENOSYS) return EntryId{};
    no_statx.store(true, std::memory_order_relaxed);
  }
  struct stat old;
  return ::fstatat(dir, name, &old, links) == 0 ? Of(old) : EntryId{};
}

}  // namespace vorq::app
