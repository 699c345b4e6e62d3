// Removing items from the quarantine for good.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "src/app/quarantine/quarantine_dir.h"

namespace vorq::app::quarantine {

// Removes the items quarantined before `cutoff`, each file with its line. Without a
// cutoff the quarantine is emptied: every file in items/ and every line, also lines that
// cannot be read. A line whose file could not be removed stays, and the first such
// failure is returned after the rest is done. `purged` counts the lines removed.
Error Purge(const Quarantine& quarantine, std::optional<std::chrono::sys_seconds> cutoff, size_t& purged);

// An item taken out of the quarantine to make room for another.
struct Purged {
  std::string id;
  std::string path;
  uint64_t space = 0;  // what its file took on disk
};

// For the agent, which holds the manifest lock of the quarantine directory `dir` (with
// `items`) meanwhile: removes the oldest items, in the manifest's order, whose files
// `owner` owns, as few as free `room` bytes on disk, each file with its line. When all of
// them together free less, nothing is removed. `purged` names the files removed, also
// when the manifest could not be rewritten after them (the error then says so).
Error PurgeOldest(int dir, int items, uid_t owner, uint64_t room, std::vector<Purged>& purged);

// An age such as "30d", "12h", "15m" or "90s": a whole number and one unit.
std::optional<std::chrono::seconds> ParseAge(std::string_view text);

}  // namespace vorq::app::quarantine
