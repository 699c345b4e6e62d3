// libFuzzer target of the schedule-spec parser, whose specs come from the settings. Any
// text must give a schedule or an error, never a fault, in the standard form as well as
// with a leading seconds field. A schedule's next activations must each lie after the
// time asked about, or be "none", or (an ended "@once") be that time itself; and a field
// spec's must show, on the clock of its zone, a second, minute, hour, day and month that
// the spec names, across daylight-saving changes too.
#include <date/date.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lib/sched/cron_time.h"
#include "lib/sched/location.h"
#include "lib/sched/parser.h"
#include "lib/sched/spec_schedule.h"

namespace {

using namespace vorq::sched;
using std::chrono::seconds;

// The times asked about: an ordinary one, the night Berlin's clock goes forward, the
// night Havana's skips midnight, and the last second of a leap year.
constexpr seconds kTimes[] = {seconds{1720152608}, seconds{1711846800}, seconds{1678593600}, seconds{1735689599}};

// The zones they are asked in, where the machine has them.
const std::vector<Location>& Zones() {
  static const std::vector<Location> zones = [] {
    std::vector<Location> found = {Location::UTC()};
    for (const std::string_view name : {"Europe/Berlin", "America/Havana"}) {
      if (auto [zone, err] = Location::Load(name); !err) found.push_back(zone);
    }
    return found;
  }();
  return zones;
}

bool Has(uint64_t bits, unsigned value) { return (bits >> value) & 1; }

// Whether `t`, read on the clock of the zone the search ran in, is one the spec names.
bool Matches(const SpecSchedule& spec, const Time& t) {
  const Time there = t.In(spec.Location.IsLocal() ? t.location() : spec.Location);
  const auto wall = std::chrono::floor<seconds>(there.Wall());
  const auto day = std::chrono::floor<date::days>(wall);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<seconds> time{wall - day};
  return Has(spec.Second, static_cast<unsigned>(time.seconds().count())) &&
         Has(spec.Minute, static_cast<unsigned>(time.minutes().count())) &&
         Has(spec.Hour, static_cast<unsigned>(time.hours().count())) &&
         Has(spec.Month, static_cast<unsigned>(ymd.month())) && dayMatches(spec, there);
}

void Walk(Schedule& schedule) {
  const auto* spec = dynamic_cast<const SpecSchedule*>(&schedule);
  for (const Location& zone : Zones()) {
    for (const seconds since_epoch : kTimes) {
      Time t(Time::Instant{since_epoch}, zone);
      for (int step = 0; step < 3; ++step) {
        const Time next = schedule.Next(t);
        if (next.IsZero() || next.Equal(t)) break;
        if (!next.After(t) || !(next.location() == zone) || (spec && !Matches(*spec, next))) std::abort();
        t = next;
      }
    }
  }
  schedule.String();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view spec(reinterpret_cast<const char*>(data), size);
  for (const ParseOption options : {kStandardOptions, kStandardOptions | FieldSecondOptional}) {
    const auto [schedule, err] = Parser(options).Parse(spec);
    if (static_cast<bool>(schedule) == static_cast<bool>(err)) std::abort();
    if (schedule) Walk(*schedule);
  }
  return 0;
}
