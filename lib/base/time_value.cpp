#include "lib/base/time_value.h"

#include <date/date.h>

#include <ctime>

namespace vorq {
namespace {

std::string Civil(int64_t local_seconds_since_epoch, int32_t nanos, int frac_digits, bool trim) {
  using namespace std::chrono;
  const sys_seconds tp{seconds{local_seconds_since_epoch}};
  // floor rounds down, also before 1970: second -1 falls on 1969-12-31 and leaves 23:59:59, not a
  // negative time of day.
  const auto day = floor<days>(tp);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<seconds> hms{tp - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  std::string out = buf;
  // A positive frac_digits switches the fraction on. 500 ns becomes 000000500 and, trimmed,
  // .0000005; zero nanoseconds trim to nothing, so the point is left out too.
  if (frac_digits > 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09d", nanos);
    std::string f(frac);
    if (trim) {
      while (!f.empty() && f.back() == '0') f.pop_back();
    }
    if (!f.empty()) out += "." + f;
  }
  return out;
}

std::string Offset(bool utc, int32_t offset_seconds, bool z_for_utc) {
  if (utc && z_for_utc) return "Z";
  char buf[16];
  // The sign is written separately, so the division works on the absolute value: -19800 gives 5
  // and 30, printed as -05:30.
  const int32_t a = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return buf;
}

}  // namespace

// The offset is looked up for the given instant because daylight saving can change it over the
// year. A failed conversion counts as offset 0.
int32_t LocalOffsetAt(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

TimeValue TimeValue::Now() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  int64_t s = ns / 1000000000;
  int32_t n = static_cast<int32_t>(ns % 1000000000);
  if (n < 0) {
    n += 1000000000;
    --s;
  }
  return FromUnixLocal(s, n);
}

TimeValue TimeValue::FromUnixLocal(int64_t unix_seconds, int32_t nanos) {
  return FromUnixOffset(unix_seconds, nanos, LocalOffsetAt(unix_seconds));
}

TimeValue TimeValue::FromUnixUTC(int64_t unix_seconds, int32_t nanos) {
  return FromInternal(unix_seconds + kUnixToInternal, nanos, true, 0);
}

TimeValue TimeValue::FromUnixOffset(int64_t unix_seconds, int32_t nanos, int32_t offset_seconds) {
  return FromInternal(unix_seconds + kUnixToInternal, nanos, false, offset_seconds);
}

TimeValue TimeValue::FromInternal(int64_t internal_seconds, int32_t nanos, bool utc, int32_t offset_seconds) {
  TimeValue t;
  t.internal_seconds_ = internal_seconds;
  t.nanos_ = nanos;
  t.utc_ = utc;
  // UTC forces the offset to 0, so that operator==, which compares every member, sees equal UTC
  // instants as equal.
  t.offset_seconds_ = utc ? 0 : offset_seconds;
  return t;
}

TimeValue TimeValue::Add(std::chrono::nanoseconds d) const {
  TimeValue t = *this;
  // Only the remainder of d is added to the nanoseconds, which keeps the sum small. With 1 ns and
  // d = -2 ns the total is -1, so a second is borrowed and 999999999 remains.
  int64_t total = static_cast<int64_t>(nanos_) + d.count() % 1000000000;
  t.internal_seconds_ += d.count() / 1000000000 + total / 1000000000;
  total %= 1000000000;
  if (total < 0) {
    total += 1000000000;
    t.internal_seconds_ -= 1;
  }
  t.nanos_ = static_cast<int32_t>(total);
  return t;
}

bool TimeValue::Before(const TimeValue& other) const {
  return internal_seconds_ < other.internal_seconds_ ||
         (internal_seconds_ == other.internal_seconds_ && nanos_ < other.nanos_);
}

std::string TimeValue::RFC3339() const {
  return Civil(UnixSeconds() + offset_seconds_, nanos_, 0, true) + Offset(utc_, offset_seconds_, true);
}

std::string TimeValue::RFC3339Nano() const {
  return Civil(UnixSeconds() + offset_seconds_, nanos_, 9, true) + Offset(utc_, offset_seconds_, true);
}

void FormatValue(std::string& out, const TimeValue& t, const format::Spec& spec) {
  std::string text = Civil(t.UnixSeconds() + t.OffsetSeconds(), t.Nanos(), 9, true);
  // With a four-character year the date takes ten characters, so index 10 holds the T. Offset is
  // asked for digits even for UTC, which prints as +0000 UTC.
  text[10] = ' ';
  std::string off = Offset(false, t.OffsetSeconds(), false);
  off.erase(3, 1);  // -0700 form
  text += " " + off + (t.IsUTC() ? " UTC" : "");
  format::AppendText(out, text, spec);
}

}  // namespace vorq
