// The stored form of a time: the self-encoded type "Time".
//
// 15 bytes: version 1; seconds since 0001-01-01 00:00:00 UTC (signed, big-endian, 8
// bytes); nanoseconds (big-endian, 4 bytes); zone offset in minutes east of UTC (signed,
// big-endian, 2 bytes), -1 for UTC itself. An offset that is not a whole number of
// minutes gives version 2 and a 16th byte with the remaining seconds (signed). A local
// zone that happens to be UTC is offset 0, not -1.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/base/time_value.h"
#include "lib/brec/type.h"

namespace vorq::brec {

template <>
struct Describe<TimeValue> {
  static constexpr std::string_view kName = "Time";
  static constexpr std::string_view kPackage = "time";
  // Fails for an offset whose minutes read -1 (the UTC marker) or do not fit 16 bits.
  static Error Marshal(const TimeValue& t, std::string& out);
  // Fails for a wrong version or length, nanoseconds of a second or more, and times
  // outside the years 1 to 9999; `t` is left unchanged then.
  static Error Unmarshal(std::string_view bytes, TimeValue& t);
  static bool IsZero(const TimeValue& t) { return t == TimeValue(); }
};

}  // namespace vorq::brec
