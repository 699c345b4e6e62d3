#include "lib/sched/delay_schedule.h"

#include <gtest/gtest.h>

#include "testkit/base/zoned_time.h"

namespace vorq::sched {
namespace {

using namespace std::chrono_literals;
using testkit::At;

TEST(DelayScheduleTest, EveryCountsFromTheWholeSecond) {
  ConstantDelaySchedule every(5s);
  const Time next = every.Next(At("Asia/Shanghai", "2024-07-05 12:00:00.700"));
  EXPECT_EQ(next.RFC3339(), "2024-07-05T12:00:05+08:00");
  EXPECT_EQ(next.Fraction(), 0ns);
  // Feeding the result back adds a full 5s, as it has no fraction left to drop.
  EXPECT_EQ(every.Next(next).RFC3339(), "2024-07-05T12:00:10+08:00");
}

TEST(DelayScheduleTest, OnceGivesOneTimeThenItsArgument) {
  OnceDelaySchedule once(10s);
  const Time first = once.Next(At("UTC", "2024-07-05 12:00:00.300"));
  EXPECT_EQ(first.RFC3339(), "2024-07-05T12:00:10Z");
  EXPECT_EQ(first.Fraction(), 0ns);
  const Time later = At("UTC", "2024-07-05 12:00:10.250");
  EXPECT_TRUE(once.Next(later).Equal(later));
  // The 250ms survive: after the first call nothing is cut off.
  EXPECT_EQ(once.Next(later).Fraction(), 250ms);
}

TEST(DelayScheduleTest, DelaysBeyondTheClockNeverComeDue) {
  const Time now = At("UTC", "2024-07-05 12:00:00");
  EXPECT_TRUE(ConstantDelaySchedule(std::chrono::nanoseconds::max()).Next(now).IsZero());
  // 73000 days from 2024 end in 2224, still inside the range.
  const auto two_centuries = 200 * 24h * 365;
  EXPECT_TRUE(ConstantDelaySchedule(two_centuries).Next(now).Equal(now.Add(two_centuries)));
}

TEST(DelayScheduleTest, EveryAndOnceRoundDown) {
  const struct {
    std::chrono::nanoseconds given, want;
  } cases[] = {{0ns, 1s}, {-5s, 1s}, {500ms, 1s}, {1900ms, 1s}, {90500ms, 90s}, {5s, 5s}, {2h, 2h}};
  for (const auto& c : cases) {
    EXPECT_EQ(Every(c.given)->Delay, c.want) << c.given.count();
    EXPECT_EQ(Once(c.given)->Delay, c.want) << c.given.count();
  }
}

}  // namespace
}  // namespace vorq::sched
