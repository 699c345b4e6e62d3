#include "lib/sched/spec_schedule.h"

#include <gtest/gtest.h>

#include "lib/sched/parser.h"
#include "testkit/base/zoned_time.h"

namespace vorq::sched {
namespace {

using testkit::At;

struct NextCase {
  const char* zone;  // the zone of the time asked about
  const char* spec;
  const char* from;
  const char* want;  // RFC 3339 in the asking zone
};

void ExpectNext(const NextCase& c) {
  auto [schedule, err] = Parser().Parse(c.spec);
  ASSERT_FALSE(err) << c.spec << ": " << err.message();
  const Time from = At(c.zone, c.from);
  const Time next = schedule->Next(from);
  EXPECT_EQ(next.RFC3339(), c.want) << c.spec << " from " << c.from << " in " << c.zone;
  if (!next.IsZero()) {
    EXPECT_TRUE(next.After(from)) << c.spec;
    EXPECT_EQ(next.location(), from.location()) << c.spec;
  }
}

TEST(SpecScheduleTest, NextInFixedZones) {
  const NextCase cases[] = {
      // Always strictly later, always a whole second.
      {"UTC", "*/15 * * * *", "2024-07-05 10:07:30.5", "2024-07-05T10:15:00Z"},
      {"UTC", "*/15 * * * *", "2024-07-05 10:15:00", "2024-07-05T10:30:00Z"},
      {"UTC", "*/15 * * * *", "2024-07-05 10:14:59.999", "2024-07-05T10:15:00Z"},
      // Days that exist only in some months or years.
      {"UTC", "0 0 30 2 *", "2024-01-01 00:00:00", "0001-01-01T00:00:00Z"},
      {"UTC", "0 0 31 * *", "2024-04-01 00:00:00", "2024-05-31T00:00:00Z"},
      {"UTC", "0 0 29 2 *", "2024-03-01 00:00:00", "2028-02-29T00:00:00Z"},
      {"UTC", "0 0 29 2 *", "2024-01-15 08:00:00", "2024-02-29T00:00:00Z"},
      // Day of month and day of week: either one without a star, both with one.
      {"UTC", "0 0 1 * 1", "2024-07-02 00:00:00", "2024-07-08T00:00:00Z"},
      {"UTC", "0 0 1 * 1", "2024-07-30 00:00:00", "2024-08-01T00:00:00Z"},
      {"UTC", "0 0 * * 1", "2024-07-30 00:00:00", "2024-08-05T00:00:00Z"},
      {"UTC", "0 0 */2 * 1", "2024-07-01 12:00:00", "2024-07-03T00:00:00Z"},
      {"UTC", "0 0 */2 * 1", "2024-07-07 12:00:00", "2024-07-08T00:00:00Z"},
      {"UTC", "0 9-17 * * mon-fri", "2024-07-05 17:30:00", "2024-07-08T09:00:00Z"},
      // Carries into the next hour, day, month and year.
      {"UTC", "59 23 31 12 *", "2024-12-31 23:59:00", "2025-12-31T23:59:00Z"},
      {"UTC", "0 0 1 1 *", "2024-12-31 23:59:59", "2025-01-01T00:00:00Z"},
      {"UTC", "@yearly", "2024-07-05 12:00:00", "2025-01-01T00:00:00Z"},
      {"UTC", "@monthly", "2024-12-05 12:00:00", "2025-01-01T00:00:00Z"},
      {"UTC", "@weekly", "2024-07-05 12:00:00", "2024-07-07T00:00:00Z"},
      {"UTC", "@hourly", "2024-07-05 23:00:00", "2024-07-06T00:00:00Z"},
      // Fields that can never match give the zero time.
      {"UTC", ", * * * *", "2024-07-05 12:00:00", "0001-01-01T00:00:00Z"},
      {"UTC", "0 0 ,, * ,", "2024-07-05 12:00:00", "0001-01-01T00:00:00Z"},
      // A +08:00 zone, and schedules with a zone of their own asked about a time in it:
      // the search runs in the schedule's zone, the answer comes back in the caller's.
      {"Asia/Shanghai", "0 12 * * *", "2024-07-05 12:10:08", "2024-07-06T12:00:00+08:00"},
      {"Asia/Shanghai", "TZ=UTC 0 12 * * *", "2024-07-05 10:00:00", "2024-07-05T20:00:00+08:00"},
      {"Asia/Shanghai", "CRON_TZ=UTC @daily", "2024-07-05 10:00:00", "2024-07-06T08:00:00+08:00"},
      {"UTC", "TZ=Asia/Shanghai 0 0 * * *", "2024-07-05 17:00:00", "2024-07-06T16:00:00Z"},
      // New York: 02:00 EST becomes 03:00 EDT on 10 March 2024, 02:00 EDT becomes 01:00
      // EST on 3 November 2024.
      {"America/New_York", "0 12 * * *", "2024-03-09 13:00:00", "2024-03-10T12:00:00-04:00"},
      {"America/New_York", "0 * * * *", "2024-03-10 01:30:00", "2024-03-10T03:00:00-04:00"},
      {"America/New_York", "30 2 * * *", "2024-03-09 03:00:00", "2024-03-11T02:30:00-04:00"},
      {"America/New_York", "0 0 * * *", "2024-11-02 12:00:00", "2024-11-03T00:00:00-04:00"},
      {"America/New_York", "0 0 * * *", "2024-11-03 00:00:00", "2024-11-04T00:00:00-05:00"},
      {"America/New_York", "0 3 * * *", "2024-11-02 12:00:00", "2024-11-03T03:00:00-05:00"},
      // The repeated hour is met twice.
      {"America/New_York", "30 1 * * *", "2024-11-03 00:00:00", "2024-11-03T01:30:00-04:00"},
      {"America/New_York", "30 1 * * *", "2024-11-03 01:30:00", "2024-11-03T01:30:00-05:00"},
      {"America/New_York", "0 12 * * *", "2024-11-02 13:00:00", "2024-11-03T12:00:00-05:00"},
      // Berlin: 02:00 CET becomes 03:00 CEST on 31 March 2024, back on 27 October.
      {"Europe/Berlin", "0 3 * * *", "2024-03-30 12:00:00", "2024-03-31T03:00:00+02:00"},
      {"Europe/Berlin", "0 0 * * 0", "2024-03-26 12:00:00", "2024-03-31T00:00:00+01:00"},
      {"Europe/Berlin", "0 0 * * 1", "2024-03-30 12:00:00", "2024-04-01T00:00:00+02:00"},
      {"Europe/Berlin", "0 2 * * *", "2024-10-26 12:00:00", "2024-10-27T02:00:00+02:00"},
      {"Europe/Berlin", "0 0 * * 1", "2024-10-26 12:00:00", "2024-10-28T00:00:00+01:00"},
      // Zones whose clocks skip midnight: Havana (UTC-5, 12 March 2023) and Beirut
      // (UTC+2, 27 March 2022) go from 00:00 straight to 01:00 on a Sunday. The day step
      // lands on 01:00 of that Sunday and on midnight of the days after it.
      {"America/Havana", "0 12 * * 0", "2023-03-11 10:00:00", "2023-03-12T12:00:00-04:00"},
      {"America/Havana", "0 12 * * 1", "2023-03-11 10:00:00", "2023-03-13T12:00:00-04:00"},
      {"America/Havana", "0 1 * * 6", "2023-03-11 10:00:00", "2023-03-18T01:00:00-04:00"},
      {"America/Havana", "30 * * * 0", "2023-03-11 23:45:00", "2023-03-12T01:30:00-04:00"},
      {"Asia/Beirut", "0 12 * * 0", "2022-03-26 10:00:00", "2022-03-27T12:00:00+03:00"},
      {"Asia/Beirut", "0 12 * * 1", "2022-03-26 10:00:00", "2022-03-28T12:00:00+03:00"},
      {"Asia/Beirut", "0 1 * * 6", "2022-03-26 10:00:00", "2022-04-02T01:00:00+03:00"},
      // Apia skipped 30 December 2011 whole, going from 29 December 23:59:59 (-10:00)
      // straight to 31 December 00:00 (+14:00).
      {"Pacific/Apia", "0 0 1 * *", "2011-12-29 10:00:00", "2012-01-01T00:00:00+14:00"},
      {"Pacific/Apia", "0 12 * * *", "2011-12-29 13:00:00", "2011-12-31T12:00:00+14:00"},
      {"Pacific/Apia", "0 0 * * *", "2011-12-29 00:00:00", "2011-12-31T00:00:00+14:00"},
      {"Pacific/Apia", "0 0 30 12 *", "2011-12-29 10:00:00", "2012-12-30T00:00:00+14:00"},
  };
  for (const NextCase& c : cases) ExpectNext(c);
}

TEST(SpecScheduleTest, DayMatchingFollowsTheStarFlag) {
  auto parse = [](const char* spec) { return *std::dynamic_pointer_cast<SpecSchedule>(Parser().Parse(spec).first); };
  const Time monday_the_8th = At("UTC", "2024-07-08 00:00:00");
  const Time thursday_the_1st = At("UTC", "2024-08-01 00:00:00");
  EXPECT_TRUE(dayMatches(parse("0 0 1 * 1"), monday_the_8th));
  EXPECT_TRUE(dayMatches(parse("0 0 1 * 1"), thursday_the_1st));
  EXPECT_TRUE(dayMatches(parse("0 0 * * 1"), monday_the_8th));
  EXPECT_FALSE(dayMatches(parse("0 0 * * 1"), thursday_the_1st));
  EXPECT_FALSE(dayMatches(parse("0 0 1 * *"), monday_the_8th));
}

}  // namespace
}  // namespace vorq::sched
