// Taking an item out of the quarantine: back to where it was found, as it was.
//
// Restoring runs as root and writes where users may write too, so it creates nothing over
// an existing entry and follows no link on the way to the item's directory.
#pragma once

#include <sys/types.h>

#include <string>

#include "lib/base/error.h"
#include "src/app/quarantine/quarantine_dir.h"
#include "src/app/removal/open_beneath.h"

namespace vorq::app::quarantine {

// True while the item's file is in items/; its line is incomplete without it.
bool HasFile(const Quarantine& quarantine, const std::string& id);

// What a restore did.
struct Restored {
  std::string path;   // the item's path, set once its line is found
  nlink_t links = 1;  // more than 1: only the name went back, its file's mode, owner and times stay as they are
};

// Puts item `id` back at its path with the mode, owner and times of its line and removes
// the line. On the same file system the item is renamed back; across file systems a
// regular file is copied and a link or special file made anew, then the item goes.
// Refused, with the item kept: an incomplete item, a regular file whose content no
// longer has the SHA-256 of its line, a path whose directory is gone or is reached
// through a link, a directory that is not the one the item was found in (or, for a line
// that does not say, any directory) unless root or the item's owner owns it, and a path
// where anything exists. An item whose file has other links (someone hard-linked a file
// to a forbidden name) gets its name back only, and not across file systems.
Error Restore(const Quarantine& quarantine, const std::string& id, Restored& restored,
              Openat2Call openat2 = KernelOpenat2);

}  // namespace vorq::app::quarantine
