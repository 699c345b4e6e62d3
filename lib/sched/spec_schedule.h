// The schedule of a field spec ("*/15 * * * *") or a fixed descriptor ("@daily").
#pragma once

#include <cstdint>
#include <string>

#include "lib/sched/location.h"
#include "lib/sched/schedule.h"

namespace vorq::sched {

// Bit 63 of a field marks a field given as "*" or "?": day matching reads it.
inline constexpr uint64_t kStarBit = uint64_t{1} << 63;

struct SpecSchedule final : Schedule {
  // Bit n set: value n matches. Second and Minute 0-59, Hour 0-23, Dom 1-31, Month
  // 1-12, Dow 0-6 with 0 for Sunday.
  uint64_t Second = 0, Minute = 0, Hour = 0, Dom = 0, Month = 0, Dow = 0;
  // The zone the fields are read in. The local zone means "the zone of the time asked
  // about".
  sched::Location Location = sched::Location::Local();

  // Searches field by field (month, day, hour, minute, second) and gives up with the zero
  // time five years after `t`.
  Time Next(const Time& t) override;
  std::string String() const override;
};

// Whether t's day matches Dom and Dow. When either field is a star both must match
// ("0 0 * * 1": Mondays only); otherwise one is enough ("0 0 1 * 1": the first and every
// Monday).
bool dayMatches(const SpecSchedule& s, const Time& t);

}  // namespace vorq::sched
