#include "lib/brec/time_form.h"

#include <gtest/gtest.h>

#include "lib/brec/brec.h"
#include "lib/brec/hand_stream.h"

namespace vorq::brec {
namespace {

// 2024-07-05T12:10:08+08:00 plus 5 ns: 63855749408 seconds after 0001-01-01 UTC.
constexpr int64_t kUnix = 1720152608;
// kUnix + 62135596800, the seconds from year 1 to 1970, as eight big-endian bytes.
constexpr char kSeconds[] = "00 00 00 0e de 19 69 20";

// The offset is split by truncation toward zero, so both parts carry the sign: -3601 gives -60
// minutes (ff c4) and -1 second (ff), and -59 gives 0 minutes and -59 seconds (c5).
TEST(TimeForm, ZoneRulesInTheByteForm) {
  const struct {
    const char* name;
    TimeValue time;
    const char* tail;  // version, then the offset bytes around the seconds and nanos
  } cases[] = {
      {"+08:00", TimeValue::FromUnixOffset(kUnix, 5, 8 * 3600), "01 | 01 e0"},
      {"UTC", TimeValue::FromUnixUTC(kUnix, 5), "01 | ff ff"},
      {"local UTC", TimeValue::FromUnixOffset(kUnix, 5, 0), "01 | 00 00"},
      {"-05:00", TimeValue::FromUnixOffset(kUnix, 5, -5 * 3600), "01 | fe d4"},
      {"+05:30:15", TimeValue::FromUnixOffset(kUnix, 5, 5 * 3600 + 30 * 60 + 15), "02 | 01 4a 0f"},
      {"-00:00:59", TimeValue::FromUnixOffset(kUnix, 5, -59), "02 | 00 00 c5"},
      {"-01:00:01", TimeValue::FromUnixOffset(kUnix, 5, -3601), "02 | ff c4 ff"},
  };
  for (const auto& c : cases) {
    std::string tail = c.tail;
    // The tail is cut by position: two version digits, a three-character separator, then the
    // offset from index 5.
    const std::string want = tail.substr(0, 2) + " " + kSeconds + " 00 00 00 05 " + tail.substr(5);
    std::string bytes;
    ASSERT_FALSE(Describe<TimeValue>::Marshal(c.time, bytes)) << c.name;
    EXPECT_EQ(ToHex(bytes), want) << c.name;
    TimeValue back;
    ASSERT_FALSE(Describe<TimeValue>::Unmarshal(bytes, back)) << c.name;
    EXPECT_EQ(back, c.time) << c.name;
  }
}

TEST(TimeForm, StreamOfATimeAndItsLengthByte) {
  std::string stream;
  ASSERT_FALSE(Encode(TimeValue::FromUnixOffset(kUnix, 0, 8 * 3600), stream));
  EXPECT_EQ(ToHex(stream),
            "0f 7f 05 01 01 04 54 69 6d 65 01 ff 80 00 00 00 "
            "13 ff 80 00 0f 01 " +
                std::string(kSeconds) + " 00 00 00 00 01 e0");
  std::string odd;
  ASSERT_FALSE(Encode(TimeValue::FromUnixOffset(kUnix, 0, 30), odd));
  EXPECT_EQ(ToHex(odd.substr(16, 6)), "14 ff 80 00 10 02");
}

TEST(TimeForm, Refusals) {
  std::string out;
  // The first three all truncate to minute -1, the UTC marker; the last is 32768 minutes, one more
  // than a signed 16-bit number holds.
  for (const int32_t offset : {-60, -61, -119, 32768 * 60}) {
    const Error err = Describe<TimeValue>::Marshal(TimeValue::FromUnixOffset(kUnix, 0, offset), out);
    EXPECT_TRUE(err) << offset;
  }
  EXPECT_TRUE(out.empty());

  const TimeValue before = TimeValue::FromUnixUTC(7);
  const struct {
    const char* hex;
    const char* error;
  } bad[] = {
      {"", "time: no data"},
      {"03 00 00 00 0e de 19 69 20 00 00 00 00 01 e0", "time: unsupported version 3"},
      {"01 00 00 00 0e de 19 69 20 00 00 00 00 01", "time: 14 bytes, want 15"},
      {"02 00 00 00 0e de 19 69 20 00 00 00 00 01 e0", "time: 15 bytes, want 16"},
      {"01 00 00 00 0e de 19 69 20 3b 9a ca 00 01 e0", "time: 1000000000 nanoseconds"},
      {"01 ff ff ff ff ff ff ff ff 00 00 00 00 01 e0", "time: outside the years 1 to 9999"},
      {"01 00 00 00 49 77 86 38 80 00 00 00 00 01 e0", "time: outside the years 1 to 9999"},
  };
  // The two range cases lie just outside the limits: -1 is the second before year 1, and
  // 315537897600 is the first second of year 10000.
  for (const auto& c : bad) {
    TimeValue t = before;
    EXPECT_EQ(Describe<TimeValue>::Unmarshal(FromHex(c.hex), t).message(), c.error) << c.hex;
    EXPECT_EQ(t, before);
  }
}

}  // namespace
}  // namespace vorq::brec
