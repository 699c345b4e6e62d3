// Removing items from the quarantine for good.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "lib/base/error.h"
#include "src/app/quarantine/quarantine_restore.h"

namespace vorq::app::quarantine {

// Removes the items quarantined before `cutoff`, each file with its line. Without a
// cutoff the quarantine is emptied: every file in items/ and every line, also lines that
// cannot be read. A line whose file could not be removed stays, and the first such
// failure is returned after the rest is done. `purged` counts the lines removed.
Error Purge(const Quarantine& quarantine, std::optional<std::chrono::sys_seconds> cutoff, size_t& purged);

// An age such as "30d", "12h", "15m" or "90s": a whole number and one unit.
std::optional<std::chrono::seconds> ParseAge(std::string_view text);

}  // namespace vorq::app::quarantine
