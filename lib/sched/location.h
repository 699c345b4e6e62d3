// Time zones as schedules see them: UTC, a zone of the system's time-zone database, or
// the process's local zone.
//
// The local zone is kept apart from the database zone it resolves to: a schedule in the
// local zone works in the zone of whatever time it is asked about, while a schedule with
// an explicit zone converts every time into that zone first.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "lib/base/error.h"

namespace vorq::sched {

class Location {
 public:
  // UTC.
  Location() = default;
  static Location UTC() { return Location(); }
  // The process's local zone: TZ when set (empty or unknown means UTC), otherwise the
  // system's zone; UTC when neither can be read (a device without zone data).
  static Location Local();
  // "" and "UTC" give UTC, "Local" the local zone, anything else is looked up in the
  // system's time-zone database.
  static std::pair<Location, Error> Load(std::string_view name);

  bool IsLocal() const { return local_; }
  // "UTC", "Local" or the database name.
  std::string Name() const;

  // Offset of the wall clock from UTC at `instant`.
  std::chrono::seconds OffsetAt(std::chrono::sys_seconds instant) const;
  // The wall clock at `instant`.
  template <class Duration>
  date::local_time<Duration> ToLocal(std::chrono::sys_time<Duration> instant) const {
    const auto s = std::chrono::floor<std::chrono::seconds>(instant);
    return date::local_time<Duration>{(instant + OffsetAt(s)).time_since_epoch()};
  }
  // The instant showing `wall` on this zone's clock. A wall time that occurs twice gives
  // the earlier instant; one skipped by a daylight-saving change is read with the offset
  // that follows the change, which lands it before the change by the size of the gap.
  std::chrono::sys_seconds FromLocal(date::local_seconds wall) const;

  friend bool operator==(const Location&, const Location&) = default;

 private:
  Location(const date::time_zone* zone, bool local) : zone_(zone), local_(local) {}
  // The database zone behind this location; null means UTC.
  const date::time_zone* resolved() const;

  const date::time_zone* zone_ = nullptr;  // null: UTC (or, with local_, not yet resolved)
  bool local_ = false;
};

}  // namespace vorq::sched
