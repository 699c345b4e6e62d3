#include "lib/sched/cron_time.h"

#include <gtest/gtest.h>

#include "lib/base/format.h"
#include "testkit/base/zoned_time.h"

namespace vorq::sched {
namespace {

using testkit::At;
using testkit::Zone;

TEST(TimeTest, RFC3339UsesTheZoneOffset) {
  // The fraction is dropped, not rounded: 08.9 prints as 08.
  EXPECT_EQ(At("Asia/Shanghai", "2024-07-05 12:10:08.9").RFC3339(), "2024-07-05T12:10:08+08:00");
  EXPECT_EQ(At("America/New_York", "2024-01-05 12:10:08").RFC3339(), "2024-01-05T12:10:08-05:00");
  EXPECT_EQ(At("Asia/Kolkata", "2024-01-05 12:10:08").RFC3339(), "2024-01-05T12:10:08+05:30");
  // Before 1970 the count is negative, -0.5 s here, and must round down to -1 s to stay in 1969.
  EXPECT_EQ(At("UTC", "1969-12-31 23:59:59.5").RFC3339(), "1969-12-31T23:59:59Z");
  EXPECT_EQ(Time().RFC3339(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(format::Sprintf("now=%v", At("Europe/Berlin", "2024-07-05 12:10:08")), "now=2024-07-05T12:10:08+02:00");
}

TEST(TimeTest, ZeroTimeComesFirst) {
  EXPECT_TRUE(Time().IsZero());
  EXPECT_FALSE(At("UTC", "1970-01-01 00:00:00").IsZero());
  EXPECT_TRUE(Time().Before(At("UTC", "1700-01-01 00:00:00")));
  // The zero time lies at the minimum of the range, where the remainder is negative, about -0.855
  // s; adding one second brings it to about 0.145 s.
  EXPECT_GE(Time().Fraction(), std::chrono::nanoseconds{0});
  EXPECT_LT(Time().Fraction(), std::chrono::seconds{1});
}

TEST(LocationTest, LoadsNamesAndRefusesUnknownOnes) {
  EXPECT_EQ(Zone("").Name(), "UTC");
  EXPECT_EQ(Zone("UTC").Name(), "UTC");
  EXPECT_TRUE(Zone("Local").IsLocal());
  EXPECT_EQ(Zone("Europe/Berlin").Name(), "Europe/Berlin");
  auto [location, err] = Location::Load("Nowhere/None");
  EXPECT_EQ(err.message(), "unknown time zone Nowhere/None");
}

TEST(LocationTest, SkippedWallTimesLandBeforeTheGap) {
  // 02:30 does not exist in Berlin on 31 March 2024: read with the summer offset it is
  // 01:30 winter time; 02:30 on 27 October exists twice and gives the earlier one.
  EXPECT_EQ(At("Europe/Berlin", "2024-03-31 02:30:00").RFC3339(), "2024-03-31T01:30:00+01:00");
  EXPECT_EQ(At("Europe/Berlin", "2024-10-27 02:30:00").RFC3339(), "2024-10-27T02:30:00+02:00");
}

}  // namespace
}  // namespace vorq::sched
