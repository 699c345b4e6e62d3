#include "lib/sched/parser.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "lib/sched/delay_schedule.h"
#include "lib/sched/spec_schedule.h"

namespace vorq::sched {
namespace {

using namespace std::chrono_literals;

// The shift needs a 64-bit one: minute and second values go up to 59, past the width of a 32-bit
// int. Repeated values collapse into the same bit, and an empty list gives 0.
uint64_t Bits(std::initializer_list<int> values) {
  uint64_t bits = 0;
  for (const int v : values) bits |= uint64_t{1} << v;
  return bits;
}

// Both ends are included when the step reaches them: Range(1, 31, 2) ends on 31, but Range(0, 23,
// 2) stops at 22. The star flag is never set here, so a mask from a bare "*" must add it.
uint64_t Range(int from, int to, int step = 1) {
  uint64_t bits = 0;
  for (int v = from; v <= to; v += step) bits |= uint64_t{1} << v;
  return bits;
}

// Second, minute, hour, day of month, month, day of week.
using Fields = std::array<uint64_t, 6>;

// The flag sits in bit 63, above the largest field value of 59, so it cannot collide with a real
// value. Leaving it out would make a comparison fail even when the same values match.
const uint64_t kAnyHour = Range(0, 23) | kStarBit;
const uint64_t kAnyDom = Range(1, 31) | kStarBit;
const uint64_t kAnyMonth = Range(1, 12) | kStarBit;
const uint64_t kAnyDow = Range(0, 6) | kStarBit;

// Uses EXPECT rather than ASSERT because a fatal assertion can only be used in a function
// returning void. A failed parse or another schedule type therefore comes back as null, with the
// failure already recorded, and callers must test the pointer before using it.
std::shared_ptr<SpecSchedule> ParseSpec(const Parser& parser, std::string_view spec) {
  auto [schedule, err] = parser.Parse(spec);
  EXPECT_FALSE(err) << spec << ": " << err.message();
  auto s = std::dynamic_pointer_cast<SpecSchedule>(schedule);
  EXPECT_NE(s, nullptr) << spec;
  return s;
}

// The order must stay that of the expected rows, since the array is compared by position. The zone
// is not part of it and is checked separately.
Fields FieldsOf(const SpecSchedule& s) { return {s.Second, s.Minute, s.Hour, s.Dom, s.Month, s.Dow}; }

// Empty list parts add nothing: "1,,5" gives minutes 1 and 5, while ",," gives a mask of 0 with no
// star flag. In "5/20" the range runs from 5 to 59, giving 5, 25 and 45. "22-23/5" keeps only 22,
// as the next step, 27, is past the end.
TEST(ParserTest, FieldSpecs) {
  const struct {
    const char* spec;
    Fields want;
  } cases[] = {
      {"*/15 * * * *", {Bits({0}), Bits({0, 15, 30, 45}), kAnyHour, kAnyDom, kAnyMonth, kAnyDow}},
      {"5/20 * * * *", {Bits({0}), Bits({5, 25, 45}), kAnyHour, kAnyDom, kAnyMonth, kAnyDow}},
      {"0 9-17 * * mon-fri", {Bits({0}), Bits({0}), Range(9, 17), kAnyDom, kAnyMonth, Range(1, 5)}},
      {"0 9 * * MON", {Bits({0}), Bits({0}), Bits({9}), kAnyDom, kAnyMonth, Bits({1})}},
      {"0 9 * * 1", {Bits({0}), Bits({0}), Bits({9}), kAnyDom, kAnyMonth, Bits({1})}},
      {"0 0 * JAN,Dec sun", {Bits({0}), Bits({0}), Bits({0}), kAnyDom, Bits({1, 12}), Bits({0})}},
      {"1,,5 * * * *", {Bits({0}), Bits({1, 5}), kAnyHour, kAnyDom, kAnyMonth, kAnyDow}},
      {"*-3 * * * *", {Bits({0}), Range(0, 59) | kStarBit, kAnyHour, kAnyDom, kAnyMonth, kAnyDow}},
      // A step of 1 keeps the star flag, a larger one drops it.
      {"? */1 * * *", {Bits({0}), Range(0, 59) | kStarBit, kAnyHour, kAnyDom, kAnyMonth, kAnyDow}},
      {"0 */2 * * *", {Bits({0}), Bits({0}), Range(0, 23, 2), kAnyDom, kAnyMonth, kAnyDow}},
      {"0 0 1-31/10 * *", {Bits({0}), Bits({0}), Bits({0}), Bits({1, 11, 21, 31}), kAnyMonth, kAnyDow}},
      {"0 0 */2 * 1", {Bits({0}), Bits({0}), Bits({0}), Range(1, 31, 2), kAnyMonth, Bits({1})}},
      {"+5 22-23/5 ,, * *", {Bits({0}), Bits({5}), Bits({22}), 0, kAnyMonth, kAnyDow}},
      {"\t0\n0  *\r* *  ", {Bits({0}), Bits({0}), Bits({0}), kAnyDom, kAnyMonth, kAnyDow}},
  };
  // The default options have no seconds field, so every row expects second 0, which makes a
  // schedule fire once in a matching minute.
  const Parser parser;
  for (const auto& c : cases) {
    auto s = ParseSpec(parser, c.spec);
    if (!s) continue;
    EXPECT_EQ(FieldsOf(*s), c.want) << c.spec;
    // None of these specs has a zone prefix, so the zone must stay the local one.
    EXPECT_TRUE(s->Location.IsLocal()) << c.spec;
  }
}

TEST(ParserTest, Descriptors) {
  // For "@weekly" the mask `zero` in the last place means Sunday. Its day of month keeps the star
  // flag, so both day fields must match and only Sundays do.
  const uint64_t zero = Bits({0}), one = Bits({1});
  const struct {
    const char* spec;
    Fields want;
  } cases[] = {
      {"@yearly", {zero, zero, zero, one, one, kAnyDow}},
      {"@annually", {zero, zero, zero, one, one, kAnyDow}},
      {"@monthly", {zero, zero, zero, one, kAnyMonth, kAnyDow}},
      {"@weekly", {zero, zero, zero, kAnyDom, kAnyMonth, zero}},
      {"@daily", {zero, zero, zero, kAnyDom, kAnyMonth, kAnyDow}},
      {"@midnight", {zero, zero, zero, kAnyDom, kAnyMonth, kAnyDow}},
      {"@hourly", {zero, zero, kAnyHour, kAnyDom, kAnyMonth, kAnyDow}},
  };
  const Parser parser;
  for (const auto& c : cases) {
    if (auto s = ParseSpec(parser, c.spec)) {
      EXPECT_EQ(FieldsOf(*s), c.want) << c.spec;
    }
  }
}

TEST(ParserTest, DelayDescriptorsRoundToWholeSeconds) {
  const struct {
    const char* spec;
    std::chrono::nanoseconds delay;
    bool once;
  } cases[] = {
      {"@every 5s", 5s, false},        {"@every 500ms", 1s, false}, {"@every 1m30.5s", 90s, false},
      {"@every 1.9s", 1s, false},      {"@every -5s", 1s, false},   {"@every 0", 1s, false},
      {"TZ=UTC @every 1h", 1h, false}, {"@once 10s", 10s, true},    {"@once 90.5s", 90s, true},
  };
  const Parser parser;
  for (const auto& c : cases) {
    auto [schedule, err] = parser.Parse(c.spec);
    ASSERT_FALSE(err) << c.spec << ": " << err.message();
    if (c.once) {
      auto once = std::dynamic_pointer_cast<OnceDelaySchedule>(schedule);
      ASSERT_NE(once, nullptr) << c.spec;
      EXPECT_EQ(once->Delay, c.delay) << c.spec;
    } else {
      auto every = std::dynamic_pointer_cast<ConstantDelaySchedule>(schedule);
      ASSERT_NE(every, nullptr) << c.spec;
      EXPECT_EQ(every->Delay, c.delay) << c.spec;
    }
  }
}

// The prefix may be followed by several blanks or tabs, and it works before descriptors as well as
// field specs. Without a prefix the zone name reads "Local".
TEST(ParserTest, ZonePrefixes) {
  const struct {
    const char* spec;
    const char* zone;
  } cases[] = {
      {"TZ=UTC 0 12 * * *", "UTC"},
      {"TZ= 0 12 * * *", "UTC"},
      {"CRON_TZ=UTC @daily", "UTC"},
      {"CRON_TZ=Asia/Shanghai   \t@daily", "Asia/Shanghai"},
      {"TZ=America/New_York 0 0 * * *", "America/New_York"},
      {"TZ=Local 0 0 * * *", "Local"},
      {"0 0 * * *", "Local"},
  };
  const Parser parser;
  for (const auto& c : cases) {
    if (auto s = ParseSpec(parser, c.spec)) {
      EXPECT_EQ(s->Location.Name(), c.zone) << c.spec;
    }
  }
}

// Messages are compared whole, so any change of wording must be made here too. Two rows show where
// numbers break: 9999999999 is still read and then found above the maximum, whereas twenty nines
// already fail as a number. A leading blank makes "@daily" count as an ordinary field, not a
// descriptor.
TEST(ParserTest, ErrorTexts) {
  const struct {
    const char* spec;
    const char* error;
  } cases[] = {
      {"", "empty spec string"},
      {"   ", "expected exactly 5 fields, found 0: []"},
      {"0 0 * * * *", "expected exactly 5 fields, found 6: [0 0 * * * *]"},
      {" @daily", "expected exactly 5 fields, found 1: [@daily]"},
      {"0 0 * * 7", "end of range (7) above maximum (6): 7"},
      {"61 * * * *", "end of range (61) above maximum (59): 61"},
      {"9999999999 * * * *", "end of range (9999999999) above maximum (59): 9999999999"},
      {"0 0 0 * *", "beginning of range (0) below minimum (1): 0"},
      {"10-5 * * * *", "beginning of range (10) beyond end of range (5): 10-5"},
      {"*/0 * * * *", "step of range should be a positive number: */0"},
      {"1-2-3 * * * *", "too many hyphens: 1-2-3"},
      {"1/2/3 * * * *", "too many slashes: 1/2/3"},
      {"-1 * * * *", "failed to parse int from : not a decimal integer"},
      {"*/-5 * * * *", "negative number (-5) not allowed: -5"},
      {"1x * * * *", "failed to parse int from 1x: not a decimal integer"},
      {"0 0 * * monday", "failed to parse int from monday: not a decimal integer"},
      {"0 0 * mon *", "failed to parse int from mon: not a decimal integer"},
      {"99999999999999999999 * * * *", "failed to parse int from 99999999999999999999: number out of range"},
      // The first bad field is reported, the rest are not looked at.
      {"1,61 * 0 * *", "end of range (61) above maximum (59): 61"},
      {"@Daily", "unrecognized descriptor: @Daily"},
      {"@every", "unrecognized descriptor: @every"},
      {"@every 5", "failed to parse duration @every 5: missing unit in duration \"5\""},
      {"@once 5s ", "failed to parse duration @once 5s : unknown unit \"s \" in duration \"5s \""},
      {"TZ=Nowhere/None 0 12 * * *", "provided bad location Nowhere/None: unknown time zone Nowhere/None"},
      {"TZ=UTC", "time zone prefix without a schedule after it: TZ=UTC"},
      {"CRON_TZ=Europe/Berlin", "time zone prefix without a schedule after it: CRON_TZ=Europe/Berlin"},
  };
  const Parser parser;
  for (const auto& c : cases) {
    auto [schedule, err] = parser.Parse(c.spec);
    // A failed parse must give no schedule at all, not a partly filled one.
    EXPECT_EQ(schedule, nullptr) << c.spec;
    EXPECT_EQ(err.message(), c.error) << "spec: \"" << c.spec << "\"";
  }
}

TEST(ParserTest, OtherFieldOptions) {
  // The standard fields without AcceptDescriptor, which the "@daily" error rows below depend on.
  const ParseOption five = FieldMinute | FieldHour | FieldDom | FieldMonth | FieldDow;
  const struct {
    ParseOption options;
    const char* spec;
    Fields want;
  } cases[] = {
      {five | FieldSecond, "30 0 0 * * *", {Bits({30}), Bits({0}), Bits({0}), kAnyDom, kAnyMonth, kAnyDow}},
      {five | FieldSecondOptional, "30 0 0 * * *", {Bits({30}), Bits({0}), Bits({0}), kAnyDom, kAnyMonth, kAnyDow}},
      {five | FieldSecondOptional, "5 0 * * *", {Bits({0}), Bits({5}), Bits({0}), kAnyDom, kAnyMonth, kAnyDow}},
      {FieldMinute | FieldHour | FieldDom | FieldMonth | FieldDowOptional,
       "0 0 1 *",
       {Bits({0}), Bits({0}), Bits({0}), Bits({1}), kAnyMonth, kAnyDow}},
      {FieldMinute | FieldHour | FieldDom | FieldMonth | FieldDowOptional,
       "0 0 1 * 3",
       {Bits({0}), Bits({0}), Bits({0}), Bits({1}), kAnyMonth, Bits({3})}},
      {FieldMinute | FieldHour, "30 5", {Bits({0}), Bits({30}), Bits({5}), kAnyDom, kAnyMonth, kAnyDow}},
  };
  // With optional seconds the field count decides: six fields start with the second, five start
  // with the minute and the second becomes 0. Fields left out of the options, as in "30 5", are
  // filled in as stars for day, month and weekday.
  for (const auto& c : cases) {
    if (auto s = ParseSpec(Parser(c.options), c.spec)) {
      EXPECT_EQ(FieldsOf(*s), c.want) << c.spec;
    }
  }

  // Two optional fields together are refused, since five fields could not show which one is
  // missing. In the last row the message names only "@daily": the zone prefix is taken off before
  // the descriptor is looked at.
  const struct {
    ParseOption options;
    const char* spec;
    const char* error;
  } errors[] = {
      {five | FieldSecondOptional | FieldDowOptional, "* * * * *", "multiple optionals may not be configured"},
      {five | FieldSecondOptional, "* * *", "expected 5 to 6 fields, found 3: [* * *]"},
      {five | FieldSecond, "* * * * *", "expected exactly 6 fields, found 5: [* * * * *]"},
      {five, "@daily", "parser does not accept descriptors: @daily"},
      {five, "TZ=UTC @daily", "parser does not accept descriptors: @daily"},
  };
  for (const auto& c : errors) {
    auto [schedule, err] = Parser(c.options).Parse(c.spec);
    EXPECT_EQ(schedule, nullptr) << c.spec;
    EXPECT_EQ(err.message(), c.error) << c.spec;
  }
}

}  // namespace
}  // namespace vorq::sched
