/*
 * Works out due times by adding a fixed delay to the whole second of the time asked about, for a
 * repeating schedule and a one-shot one. Both Next methods share one helper, and the two builders
 * trim the delay before it is stored. Only the one-shot schedule changes state, through a flag set
 * by its first call.
 */
#include "lib/sched/delay_schedule.h"

#include <cstdint>

#include "lib/base/format.h"

namespace vorq::sched {
namespace {

// `delay` after t's whole second; the zero time (never) when that lies beyond the range
// of the clock, some 290 years from 1970 either way.
Time after(const Time& t, std::chrono::nanoseconds delay) {
  const int64_t whole = (t.instant() - t.Fraction()).time_since_epoch().count();
  int64_t next = 0;
  // A sum outside int64_t must not wrap round to some unrelated time.
  if (__builtin_add_overflow(whole, delay.count(), &next)) return Time();
  return Time(Time::Instant{std::chrono::nanoseconds{next}}, t.location());
}

std::chrono::nanoseconds wholeSeconds(std::chrono::nanoseconds d) {
  if (d < std::chrono::seconds{1}) return std::chrono::seconds{1};
  return std::chrono::floor<std::chrono::seconds>(d);
}

}  // namespace

Time ConstantDelaySchedule::Next(const Time& t) { return after(t, Delay); }

std::string ConstantDelaySchedule::String() const { return format::Sprintf("{%v}", Delay); }

Time OnceDelaySchedule::Next(const Time& t) {
  // The exchange lets exactly one caller see false, so concurrent first calls cannot both get a
  // delayed time.
  if (done_.exchange(true)) return t;
  return after(t, Delay);
}

std::string OnceDelaySchedule::String() const { return format::Sprintf("&{%v %v}", Delay, done_.load()); }

std::shared_ptr<ConstantDelaySchedule> Every(std::chrono::nanoseconds duration) {
  return std::make_shared<ConstantDelaySchedule>(wholeSeconds(duration));
}

std::shared_ptr<OnceDelaySchedule> Once(std::chrono::nanoseconds duration) {
  return std::make_shared<OnceDelaySchedule>(wholeSeconds(duration));
}

}  // namespace vorq::sched
