// Whether a scan is due as incremental and whether it is full, from the state store.
#pragma once

#include "lib/base/time_value.h"

namespace vorq::app {

// Incremental is due when the last stored report ("warning") holds findings, or when
// "inc" lies more than 24 hours before `now`. No "warning", or no findings and no "inc",
// is not due. An "inc" that does not decode counts as due. Loads "inc" into the state
// record's IncTime.
bool CheckIncrement(const TimeValue& now);

// Full is due when "full" lies more than 120 hours before `now`, or does not decode. A
// store without "full" is not due; the scan then stores its start there, so the first
// full scan comes 120 hours later. Loads "full" into the state record's FullTime.
bool CheckFull(const TimeValue& now);

}  // namespace vorq::app
