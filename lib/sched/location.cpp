#include "lib/sched/location.h"

#include <cstdlib>
#include <exception>

#include "lib/base/format.h"

namespace vorq::sched {
namespace {

// The zone the process runs in, read once like the C library does. TZ wins over the
// system setting so that log times and schedule times agree.
const date::time_zone* localZone() {
  static const date::time_zone* const zone = []() -> const date::time_zone* {
    try {
      if (const char* tz = std::getenv("TZ")) {
        std::string_view name = tz;
        if (!name.empty() && name.front() == ':') name.remove_prefix(1);
        if (name.empty() || name == "UTC") return nullptr;
        return date::locate_zone(name);
      }
      return date::current_zone();
    } catch (const std::exception&) {
      return nullptr;  // no zone data, or a zone it does not know: UTC
    }
  }();
  return zone;
}

}  // namespace

Location Location::Local() { return Location(nullptr, true); }

std::pair<Location, Error> Location::Load(std::string_view name) {
  if (name.empty() || name == "UTC") return {UTC(), Error()};
  if (name == "Local") return {Local(), Error()};
  try {
    return {Location(date::locate_zone(name), false), Error()};
  } catch (const std::exception&) {
    return {UTC(), Error(format::Sprintf("unknown time zone %s", name))};
  }
}

const date::time_zone* Location::resolved() const { return local_ ? localZone() : zone_; }

std::string Location::Name() const {
  if (local_) return "Local";
  return zone_ ? zone_->name() : "UTC";
}

std::chrono::seconds Location::OffsetAt(std::chrono::sys_seconds instant) const {
  const date::time_zone* zone = resolved();
  return zone ? zone->get_info(instant).offset : std::chrono::seconds{0};
}

std::chrono::sys_seconds Location::FromLocal(date::local_seconds wall) const {
  const date::time_zone* zone = resolved();
  if (!zone) return std::chrono::sys_seconds{wall.time_since_epoch()};
  const date::local_info info = zone->get_info(wall);
  const auto offset = info.result == date::local_info::nonexistent ? info.second.offset : info.first.offset;
  return std::chrono::sys_seconds{wall.time_since_epoch() - offset};
}

}  // namespace vorq::sched
