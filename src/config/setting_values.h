// The rules a setting's text must follow, one per kind of value. Each returns an error
// that says what was expected; the caller names the key or variable.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "src/config/settings.h"
#include "src/log/logger.h"

namespace vorq::config {

// "1", "true", "0" or "false", exactly.
Error ParseBool(std::string_view text, bool& value);

// A number of bytes with an optional binary unit: "1073741824", "512M", "512 MiB", "1G".
// K, M, G and KiB, MiB, GiB are powers of 1024.
Error ParseByteCount(std::string_view text, uint64_t& value);

// A path from the root: it starts with "/".
Error CheckAbsolutePath(std::string_view text);

// Absolute paths separated by commas, blanks around each taken away: "/srv/keep, /opt/tools".
// Empty text is no path.
Error ParsePathList(std::string_view text, std::vector<std::string>& value);

// A whole number of at least 1, or "none" for no bound.
Error ParseCountOrNone(std::string_view text, std::optional<uint64_t>& value);

// User names and numeric uids separated by commas, blanks around each allowed: "alice,
// 1001". A name is looked up in the user database at once; one that names nobody is an
// error. The empty text names no one.
Error ParseUserList(std::string_view text, std::vector<uid_t>& uids);

// "idle" or "normal".
Error ParseScanPriority(std::string_view text, ScanPriority& value);

// A schedule the scheduler's own parser accepts: five fields, "@daily", "@every 6h" ...
Error CheckSchedule(std::string_view text);

// A duration in the scheduler's form ("90s", "15m", "1h30m", "1.5h"), not negative; the
// part below a second is dropped.
Error ParseDuration(std::string_view text, std::chrono::seconds& value);

// One of the logger's levels: panic, fatal, error, warning, info, debug, trace.
Error ParseLogLevel(std::string_view text, log::Level& value);

}  // namespace vorq::config
