// The scheduler's test clock: zones by name and times from wall-clock text.
#pragma once

#include <date/date.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "lib/sched/cron_time.h"
#include "lib/sched/location.h"

namespace vorq::testkit {

inline sched::Location Zone(std::string_view name) {
  auto [location, err] = sched::Location::Load(name);
  EXPECT_FALSE(err) << err.message();
  return location;
}

// "2024-07-05 12:10:08.700" on the clock of `zone`; a wall time that occurs twice gives
// the earlier instant.
inline sched::Time At(std::string_view zone, const std::string& wall) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int end = 0;
  EXPECT_EQ(std::sscanf(wall.c_str(), "%d-%u-%u %u:%u:%u%n", &year, &month, &day, &hour, &minute, &second, &end), 6)
      << wall;
  std::chrono::nanoseconds fraction{0};
  if (wall[static_cast<size_t>(end)] == '.') {
    long long scale = 100000000;
    for (size_t i = static_cast<size_t>(end) + 1; i < wall.size(); ++i, scale /= 10) {
      fraction += std::chrono::nanoseconds{(wall[i] - '0') * scale};
    }
  }
  const date::local_seconds whole = date::local_days{date::year{year} / month / day} + std::chrono::hours{hour} +
                                    std::chrono::minutes{minute} + std::chrono::seconds{second};
  const sched::Location location = Zone(zone);
  return sched::Time(location.FromLocal(whole) + fraction, location);
}

}  // namespace vorq::testkit
