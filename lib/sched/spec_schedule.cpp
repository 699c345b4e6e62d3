#include "lib/sched/spec_schedule.h"

#include "lib/base/format.h"

namespace vorq::sched {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

bool has(uint64_t bits, unsigned value) { return (bits >> value) & 1; }

// The calendar parts of a time on its own zone's clock.
struct Civil {
  date::local_seconds wall;
  date::local_days day;
  date::year_month_day ymd;
  unsigned weekday;  // 0 Sunday
  unsigned hour, minute, second;
};

Civil civil(const Time& t) {
  Civil c;
  c.wall = std::chrono::floor<seconds>(t.Wall());
  c.day = std::chrono::floor<days>(c.wall);
  c.ymd = date::year_month_day{c.day};
  c.weekday = date::weekday{c.day}.c_encoding();
  const date::hh_mm_ss<seconds> hms{c.wall - c.day};
  c.hour = static_cast<unsigned>(hms.hours().count());
  c.minute = static_cast<unsigned>(hms.minutes().count());
  c.second = static_cast<unsigned>(hms.seconds().count());
  return c;
}

Time at(date::local_seconds wall, const Location& zone) { return Time(zone.FromLocal(wall), zone); }

// A day step is meant to land on midnight; where a daylight-saving change moved it, the
// hour shows how far, and the time goes forward or back onto the start of the day.
Time backToMidnight(Time t) {
  const unsigned hour = civil(t).hour;
  if (hour > 12) return t.Add(hours{24 - hour});
  return t.Add(-hours{hour});
}

// The start of `day` on the zone's clock, or of the first day after it that the zone did
// not skip whole (Apia went from 29 to 31 December 2011): a skipped day reads as a time
// before it, and a search that stepped there would never move on.
Time startOfDay(date::local_days day, const Location& zone) {
  for (;; day += days{1}) {
    const Time t = backToMidnight(at(day, zone));
    if (civil(t).day >= day) return t;
  }
}

unsigned monthOf(const Civil& c) { return static_cast<unsigned>(c.ymd.month()); }

// Each step moves t forward until its field matches and returns true when it carried
// into a larger unit, which sends the search back to the year check: the carry can break
// a field that matched before. Carries are detected by the larger unit changing, not by
// the smaller one reading zero, so a clock change that skips midnight or the top of an
// hour still re-checks the day or the hour it moved into.

bool stepMonth(const SpecSchedule& s, Time& t, bool& moved) {
  for (Civil c = civil(t); !has(s.Month, monthOf(c)); c = civil(t)) {
    moved = true;
    // The first of the next month, built from the date: adding a month to the current
    // time would roll over from a day that the next month lacks.
    const date::year_month first = date::year_month{c.ymd.year(), c.ymd.month()} + date::months{1};
    t = startOfDay(date::local_days{first / 1}, t.location());
    if (civil(t).ymd.year() != c.ymd.year()) return true;
  }
  return false;
}

bool stepDay(const SpecSchedule& s, Time& t, bool& moved) {
  for (Civil c = civil(t); !dayMatches(s, t); c = civil(t)) {
    moved = true;
    t = startOfDay(c.day + days{1}, t.location());
    if (civil(t).ymd.month() != c.ymd.month()) return true;
  }
  return false;
}

// The hour, minute and second steps: the first move cuts t down to the start of its
// Unit, then t goes forward one Unit at a time; the `above` part changing is the carry.
template <class Unit, class Above>
bool stepUnit(uint64_t bits, unsigned Civil::*value, Above Civil::*above, Time& t, bool& moved) {
  for (Civil c = civil(t); !has(bits, c.*value); c = civil(t)) {
    if (!moved) {
      moved = true;
      t = t.Add(-(c.wall - std::chrono::floor<Unit>(c.wall)));
    }
    t = t.Add(Unit{1});
    if (civil(t).*above != c.*above) return true;
  }
  return false;
}

}  // namespace

bool dayMatches(const SpecSchedule& s, const Time& t) {
  const Civil c = civil(t);
  const bool dom = has(s.Dom, static_cast<unsigned>(c.ymd.day()));
  const bool dow = has(s.Dow, c.weekday);
  if ((s.Dom & kStarBit) || (s.Dow & kStarBit)) return dom && dow;
  return dom || dow;
}

Time SpecSchedule::Next(const Time& from) {
  // A field with no value can never match: skip the five-year search.
  constexpr uint64_t kValues = ~kStarBit;
  if (!(Second & kValues) || !(Minute & kValues) || !(Hour & kValues) || !(Month & kValues)) return Time();

  const sched::Location work = Location.IsLocal() ? from.location() : Location;
  Time t = from.In(work);
  t = t.Add(seconds{1} - t.Fraction());

  const date::year year_limit = civil(t).ymd.year() + date::years{5};
  bool moved = false;
  for (;;) {
    if (civil(t).ymd.year() > year_limit) return Time();
    if (stepMonth(*this, t, moved) || stepDay(*this, t, moved) ||
        stepUnit<hours>(Hour, &Civil::hour, &Civil::day, t, moved) ||
        stepUnit<minutes>(Minute, &Civil::minute, &Civil::hour, t, moved) ||
        stepUnit<seconds>(Second, &Civil::second, &Civil::minute, t, moved)) {
      continue;
    }
    return t.In(from.location());
  }
}

std::string SpecSchedule::String() const {
  std::string out = "&";
  format::RecordPrinter(out, format::Spec{})
      .Field("Second", Second)
      .Field("Minute", Minute)
      .Field("Hour", Hour)
      .Field("Dom", Dom)
      .Field("Month", Month)
      .Field("Dow", Dow)
      .Field("Location", Location.Name());
  return out;
}

}  // namespace vorq::sched
