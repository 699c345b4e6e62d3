// A point in time with the zone offset it was taken in: the form the agent stores
// (scan times) and prints (log lines). Instants compare whatever their offsets.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/base/format.h"

namespace vorq {

class TimeValue {
 public:
  // Seconds from 0001-01-01 00:00:00 UTC to the Unix epoch.
  static constexpr int64_t kUnixToInternal = 62135596800;

  // The zero time: 0001-01-01 00:00:00 UTC.
  TimeValue() = default;

  // Now, from the local clock, carrying the local offset (0 when the local zone is UTC).
  static TimeValue Now();
  // The instant `unix_seconds` + `nanos`, in the local zone.
  static TimeValue FromUnixLocal(int64_t unix_seconds, int32_t nanos = 0);
  // An instant in UTC itself (stored with the offset marker -1).
  static TimeValue FromUnixUTC(int64_t unix_seconds, int32_t nanos = 0);
  // An instant with a fixed offset in seconds east of UTC.
  static TimeValue FromUnixOffset(int64_t unix_seconds, int32_t nanos, int32_t offset_seconds);
  // From seconds since 0001-01-01 UTC, as the stored byte form has them.
  static TimeValue FromInternal(int64_t internal_seconds, int32_t nanos, bool utc, int32_t offset_seconds);

  int64_t UnixSeconds() const { return internal_seconds_ - kUnixToInternal; }
  int64_t InternalSeconds() const { return internal_seconds_; }
  int32_t Nanos() const { return nanos_; }
  bool IsUTC() const { return utc_; }
  int32_t OffsetSeconds() const { return offset_seconds_; }
  bool IsZero() const { return internal_seconds_ == 0 && nanos_ == 0; }

  TimeValue Add(std::chrono::nanoseconds d) const;
  bool Before(const TimeValue& other) const;
  bool After(const TimeValue& other) const { return other.Before(*this); }
  bool Equal(const TimeValue& other) const {
    return internal_seconds_ == other.internal_seconds_ && nanos_ == other.nanos_;
  }

  // RFC 3339 with the time's own offset: 2024-07-05T12:10:08+08:00 (Z for UTC itself).
  std::string RFC3339() const;
  // RFC 3339 with nanoseconds, trailing zeros dropped.
  std::string RFC3339Nano() const;

  // Identity of value and zone, as a stored value round-trips.
  friend bool operator==(const TimeValue&, const TimeValue&) = default;

 private:
  int64_t internal_seconds_ = 0;
  int32_t nanos_ = 0;
  int32_t offset_seconds_ = 0;
  bool utc_ = true;
};

// The local zone's offset from UTC, in seconds, at the given Unix second.
int32_t LocalOffsetAt(int64_t unix_seconds);

// The default time text: "2024-07-05 12:10:08.5 +0800", with " UTC" for UTC itself.
void FormatValue(std::string& out, const TimeValue& t, const format::Spec& spec);

}  // namespace vorq
