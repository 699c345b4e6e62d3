// Taking an item out of the quarantine: back to where it was found, as it was.
//
// Restoring runs as root and writes where users may write too, so it creates nothing over
// an existing entry and follows no link on the way to the item's directory.
#pragma once

#include <sys/types.h>

#include <string>

#include "lib/base/error.h"
#include "src/app/removal/open_beneath.h"
#include "src/app/removal/unique_fd.h"

namespace vorq::app::quarantine {

// An open quarantine directory and its items/ (empty while no item ever arrived).
struct Quarantine {
  UniqueFd dir;
  UniqueFd items;
};

// Opens the quarantine at `path`. It and its items/ must be directories owned by `owner`
// and writable by no one else: its manifest decides where root puts files back, with
// which owner and mode.
Error OpenQuarantine(const std::string& path, uid_t owner, Quarantine& quarantine);

// True while the item's file is in items/; its line is incomplete without it.
bool HasFile(const Quarantine& quarantine, const std::string& id);

// Puts item `id` back at its path (given in `path` once the line is found) with the mode,
// owner and times of its line and removes the line. On the same file system the item is renamed back; across file
// systems a regular file is copied and a link or special file made anew, then the item goes. Refused, with the item
// kept: an incomplete item, a path whose directory is gone or is reached through a link, and a path where anything
// exists.
Error Restore(const Quarantine& quarantine, const std::string& id, std::string& path,
              Openat2Call openat2 = KernelOpenat2);

}  // namespace vorq::app::quarantine
