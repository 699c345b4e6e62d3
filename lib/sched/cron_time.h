// An instant together with the zone it is read in: what schedules take and give back,
// and what entries keep as their next and previous activation.
#pragma once

#include <date/date.h>

#include <chrono>
#include <string>

#include "lib/base/format.h"
#include "lib/sched/location.h"

namespace vorq::sched {

class Time {
 public:
  using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

  // The zero time: "no time at all". Earlier than every other time.
  Time() = default;
  Time(Instant instant, Location location) : instant_(instant), location_(location) {}

  bool IsZero() const { return instant_ == kZero; }
  Instant instant() const { return instant_; }
  const Location& location() const { return location_; }
  // The same instant read in another zone.
  Time In(Location location) const { return Time(instant_, location); }
  Time Add(std::chrono::nanoseconds d) const { return Time(instant_ + d, location_); }
  // The wall clock in this time's zone.
  date::local_time<std::chrono::nanoseconds> Wall() const { return location_.ToLocal(instant_); }
  // The part below a whole second.
  std::chrono::nanoseconds Fraction() const {
    // A remainder rather than a floor, which would overflow at the ends of the range.
    const std::chrono::nanoseconds r = instant_.time_since_epoch() % std::chrono::seconds{1};
    return r < std::chrono::nanoseconds{0} ? r + std::chrono::seconds{1} : r;
  }

  bool Before(const Time& other) const { return instant_ < other.instant_; }
  bool After(const Time& other) const { return instant_ > other.instant_; }
  // Same instant, whatever the zones.
  bool Equal(const Time& other) const { return instant_ == other.instant_; }

  // 2024-07-05T12:10:08+08:00, whole seconds, Z for a zero offset.
  std::string RFC3339() const;

 private:
  static constexpr Instant kZero = Instant::min();

  Instant instant_ = kZero;
  Location location_;
};

// A time prints in RFC 3339 form.
void FormatValue(std::string& out, const Time& t, const format::Spec& spec);

}  // namespace vorq::sched
