// The schedule-spec parser: "*/15 * * * *", "@daily", "@every 5s", "@once 10s", each
// optionally led by "TZ=<zone> " or "CRON_TZ=<zone> ".
//
// Field specs give a SpecSchedule, "@every" a ConstantDelaySchedule and "@once" an
// OnceDelaySchedule. A field is a comma-separated list of parts; a part is "*" or "?",
// a number, a name ("jan", "MON": case does not matter), or a range "a-b", each with an
// optional step "/n" ("5/20" means 5-max/20). Errors are returned, never logged.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "lib/base/error.h"
#include "lib/sched/schedule.h"

namespace vorq::sched {

// Which fields a spec has, and whether descriptors are allowed.
using ParseOption = unsigned;
inline constexpr ParseOption FieldSecond = 1;
inline constexpr ParseOption FieldSecondOptional = 2;  // implies FieldSecond
inline constexpr ParseOption FieldMinute = 4;
inline constexpr ParseOption FieldHour = 8;
inline constexpr ParseOption FieldDom = 16;
inline constexpr ParseOption FieldMonth = 32;
inline constexpr ParseOption FieldDow = 64;
inline constexpr ParseOption FieldDowOptional = 128;  // implies FieldDow
inline constexpr ParseOption AcceptDescriptor = 256;

// The standard form: minute, hour, day of month, month, day of week; descriptors allowed.
inline constexpr ParseOption kStandardOptions =
    FieldMinute | FieldHour | FieldDom | FieldMonth | FieldDow | AcceptDescriptor;

class ScheduleParser {
 public:
  virtual ~ScheduleParser() = default;
  // A schedule, or null and the reason.
  virtual std::pair<std::shared_ptr<Schedule>, Error> Parse(std::string_view spec) const = 0;
};

class Parser final : public ScheduleParser {
 public:
  explicit Parser(ParseOption options = kStandardOptions) : options_(options) {}
  std::pair<std::shared_ptr<Schedule>, Error> Parse(std::string_view spec) const override;

 private:
  ParseOption options_;
};

}  // namespace vorq::sched
