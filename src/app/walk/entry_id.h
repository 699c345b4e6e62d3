// The identity of one directory entry as the walk saw it. A path is only a question: by the
// time a finding is removed, any directory on its way may have been swapped for a link, so
// removal compares what it reaches with this before it changes anything.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace vorq::app {

struct EntryId {
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t type = 0;  // the S_IFMT bits of the mode; 0 when nothing was seen

  static EntryId Of(const struct stat& status) {
    return EntryId{status.st_dev, status.st_ino, status.st_mode & S_IFMT};
  }
  friend bool operator==(const EntryId&, const EntryId&) = default;
};

}  // namespace vorq::app
