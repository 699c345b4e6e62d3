/*
 * Checks the printed forms, the comparison of instants across offsets, and the carry and borrow of
 * nanoseconds in Add.
 */
#include "lib/base/time_value.h"

#include <gtest/gtest.h>

namespace vorq {
namespace {

TEST(TimeValue, Rfc3339WithOffsets) {
  EXPECT_EQ(TimeValue::FromUnixOffset(1720152608, 0, 8 * 3600).RFC3339(), "2024-07-05T12:10:08+08:00");
  EXPECT_EQ(TimeValue::FromUnixUTC(1720152608).RFC3339(), "2024-07-05T04:10:08Z");
  // An explicit offset of zero prints as +00:00; only a time marked as UTC prints Z.
  EXPECT_EQ(TimeValue::FromUnixOffset(1720152608, 0, 0).RFC3339(), "2024-07-05T04:10:08+00:00");
  // Five hours west moves Unix second 0 back to the previous day and year.
  EXPECT_EQ(TimeValue::FromUnixOffset(0, 500, -5 * 3600).RFC3339Nano(), "1969-12-31T19:00:00.0000005-05:00");
}

TEST(TimeValue, InstantsCompareWhateverTheOffset) {
  auto a = TimeValue::FromUnixOffset(1000, 0, 8 * 3600);
  auto b = TimeValue::FromUnixUTC(1000);
  EXPECT_TRUE(a.Equal(b));
  EXPECT_FALSE(a.Before(b));
  // One nanosecond is enough to order two instants that were equal.
  EXPECT_TRUE(a.Before(b.Add(std::chrono::nanoseconds(1))));
  EXPECT_TRUE(a.Add(std::chrono::hours(-1)).Before(b));
  EXPECT_TRUE(TimeValue().IsZero());
  EXPECT_EQ(TimeValue().UnixSeconds(), -62135596800);
}

TEST(TimeValue, AddCarriesNanoseconds) {
  // 999999999 + 2 passes a full second, so second 10 becomes 11 with 1 ns left.
  auto t = TimeValue::FromUnixUTC(10, 999999999).Add(std::chrono::nanoseconds(2));
  EXPECT_EQ(t.UnixSeconds(), 11);
  EXPECT_EQ(t.Nanos(), 1);
  // 1 - 2 is negative, so a second is borrowed.
  t = TimeValue::FromUnixUTC(10, 1).Add(std::chrono::nanoseconds(-2));
  EXPECT_EQ(t.UnixSeconds(), 9);
  EXPECT_EQ(t.Nanos(), 999999999);
}

}  // namespace
}  // namespace vorq
