/*
 * Runs ParseDuration over two tables, one of accepted texts with their values and one of refused
 * texts with their exact messages. A failed check shows the text concerned, so a new case needs
 * only a new row. The last rows of each table sit at or past the edges of 64-bit nanoseconds.
 */
#include "lib/sched/duration.h"

#include <gtest/gtest.h>

namespace vorq::sched {
namespace {

using namespace std::chrono_literals;

TEST(ParseDurationTest, ReadsSignsFractionsAndUnits) {
  // ".5s" and "5.s" show that digits are needed on one side of the point only. The negative range
  // reaches one nanosecond further than the positive one.
  const struct {
    const char* text;
    std::chrono::nanoseconds want;
  } cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"5s", 5s},
      {"+5s", 5s},
      {"1h30m", 90min},
      {"1.5h", 90min},
      {"-1.5h", -90min},
      {".5s", 500ms},
      {"5.s", 5s},
      {"1m30.5s", 90500ms},
      {"300ms", 300ms},
      {"7us", 7us},
      {"1ns", 1ns},
      {"2h45m10.123456789s", 2h + 45min + 10s + 123456789ns},
      {"0.000000001s", 1ns},
      {"1.00000000000000000001s", 1s},  // digits below a nanosecond do not overflow
      {"9223372036854775807ns", std::chrono::nanoseconds::max()},
      {"-9223372036854775808ns", std::chrono::nanoseconds::min()},
  };
  for (const auto& c : cases) {
    auto [got, err] = ParseDuration(c.text);
    EXPECT_FALSE(err) << c.text << ": " << err.message();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ParseDurationTest, RefusesMalformedAndOverflowingText) {
  // "1.2.3s" lacks a unit because the second point ends the unit before it has begun. In the last
  // row the first value uses up the whole negative range.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "invalid duration \"\""},
      {"-", "invalid duration \"-\""},
      {".s", "invalid duration \".s\""},
      {"5", "missing unit in duration \"5\""},
      {"1.2.3s", "missing unit in duration \"1.2.3s\""},
      {"5x", "unknown unit \"x\" in duration \"5x\""},
      {"5 s", "unknown unit \" s\" in duration \"5 s\""},
      {"9223372036854775808ns", "invalid duration \"9223372036854775808ns\""},
      {"3000000h", "invalid duration \"3000000h\""},
      {"99999999999999999999s", "invalid duration \"99999999999999999999s\""},
      {"-9223372036854775808ns9223372036854775808ns",
       "invalid duration \"-9223372036854775808ns9223372036854775808ns\""},
  };
  for (const auto& c : cases) {
    auto [got, err] = ParseDuration(c.text);
    EXPECT_TRUE(err) << c.text;
    EXPECT_EQ(err.message(), c.error);
  }
}

}  // namespace
}  // namespace vorq::sched
