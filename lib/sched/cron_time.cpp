#include "lib/sched/cron_time.h"

#include <cstdio>

namespace vorq::sched {

std::string Time::RFC3339() const {
  // The zero time is the lowest instant the type can hold and would otherwise print as a date in
  // 1677.
  if (IsZero()) return "0001-01-01T00:00:00Z";
  using namespace std::chrono;
  // Floor, not truncation: half a second before 1970 belongs to 23:59:59, not to 00:00:00.
  const sys_seconds whole = floor<seconds>(instant_);
  const seconds offset = location_.OffsetAt(whole);
  const auto wall = whole + offset;
  const auto day = floor<days>(wall);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<seconds> hms{wall - day};
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                        static_cast<int>(hms.seconds().count()));
  std::string out(buf, static_cast<size_t>(n));
  if (offset == seconds{0}) return out + "Z";
  // The sign is written separately, so the split needs the magnitude: -18000 s gives 300 minutes,
  // then 05 and 00.
  const long long abs_minutes = (offset < seconds{0} ? -offset : offset).count() / 60;
  std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", offset < seconds{0} ? '-' : '+', abs_minutes / 60,
                abs_minutes % 60);
  return out + buf;
}

void FormatValue(std::string& out, const Time& t, const format::Spec& spec) {
  format::AppendText(out, t.RFC3339(), spec);
}

}  // namespace vorq::sched
