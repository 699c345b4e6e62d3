// Reading duration texts such as "5s", "1h30m", "1.5h" or "-300ms".
#pragma once

#include <chrono>
#include <string_view>
#include <utility>

#include "lib/base/error.h"

namespace vorq::sched {

// An optional sign, then one or more decimal numbers, each with an optional fraction and
// a unit among ns, us, ms, s, m and h; "0" alone is zero. Durations beyond the range of
// a signed 64-bit count of nanoseconds are refused.
std::pair<std::chrono::nanoseconds, Error> ParseDuration(std::string_view text);

}  // namespace vorq::sched
