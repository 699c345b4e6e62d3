/*
 * Converts a TimeValue to and from a fixed big-endian layout: a version byte, 8 bytes of seconds,
 * 4 of nanoseconds and 2 of zone offset in minutes, plus a byte of leftover offset seconds in
 * version 2. Marshal picks the version from the offset, and Unmarshal checks version, length and
 * ranges before it assigns the result.
 */
#include "lib/brec/time_form.h"

#include <cstdint>

namespace vorq::brec {
namespace {

constexpr uint8_t kWholeMinutes = 1;
constexpr uint8_t kWithSeconds = 2;
constexpr size_t kShortLength = 15;
constexpr int16_t kUTCMarker = -1;
// 9999-12-31T23:59:59Z in seconds since 0001-01-01: later times are not scan times, and
// keeping within it keeps every later calculation on the time far from overflow.
constexpr int64_t kLastSecond = 315537897599;

void PutBigEndian(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t BigEndian(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise extend
  // to all ones and overwrite the higher bytes.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

Error Describe<TimeValue>::Marshal(const TimeValue& t, std::string& out) {
  uint8_t version = kWholeMinutes;
  int16_t minutes = kUTCMarker;
  int8_t seconds = 0;
  if (!t.IsUTC()) {
    const int32_t offset = t.OffsetSeconds();
    if (offset % 60 != 0) {
      version = kWithSeconds;
      // Division truncates toward zero, so both parts share the offset's sign: -5430 seconds
      // becomes -90 minutes and -30 seconds, which Unmarshal adds back together.
      seconds = static_cast<int8_t>(offset % 60);
    }
    const int32_t whole = offset / 60;
    // A whole part of -1 would read as the UTC marker, so offsets from -119 to -60 seconds are
    // refused. Returning here leaves out untouched.
    if (whole < INT16_MIN || whole > INT16_MAX || whole == kUTCMarker) {
      return Error("time: zone offset of " + std::to_string(offset) + " seconds cannot be stored");
    }
    minutes = static_cast<int16_t>(whole);
  }
  PutBigEndian(out, version, 1);
  PutBigEndian(out, static_cast<uint64_t>(t.InternalSeconds()), 8);
  PutBigEndian(out, static_cast<uint32_t>(t.Nanos()), 4);
  PutBigEndian(out, static_cast<uint16_t>(minutes), 2);
  if (version == kWithSeconds) PutBigEndian(out, static_cast<uint8_t>(seconds), 1);
  return Error();
}

Error Describe<TimeValue>::Unmarshal(std::string_view bytes, TimeValue& t) {
  if (bytes.empty()) return Error("time: no data");
  const auto version = static_cast<uint8_t>(bytes[0]);
  if (version != kWholeMinutes && version != kWithSeconds) {
    return Error("time: unsupported version " + std::to_string(version));
  }
  const size_t want = version == kWholeMinutes ? kShortLength : kShortLength + 1;
  if (bytes.size() != want) {
    return Error("time: " + std::to_string(bytes.size()) + " bytes, want " + std::to_string(want));
  }
  const auto internal = static_cast<int64_t>(BigEndian(bytes, 1, 8));
  const auto nanos = static_cast<uint32_t>(BigEndian(bytes, 9, 4));
  const auto minutes = static_cast<int16_t>(BigEndian(bytes, 13, 2));
  if (nanos >= 1000000000) return Error("time: " + std::to_string(nanos) + " nanoseconds");
  // Seconds with the top bit set turn negative in the cast above and are refused here.
  if (internal < 0 || internal > kLastSecond) return Error("time: outside the years 1 to 9999");
  int32_t offset = minutes * 60;
  if (version == kWithSeconds) offset += static_cast<int8_t>(bytes[15]);
  // Tests the combined offset, so -1 minute with -30 seconds is an ordinary offset of -90, not
  // UTC.
  const bool utc = offset == kUTCMarker * 60;
  t = TimeValue::FromInternal(internal, static_cast<int32_t>(nanos), utc, offset);
  return Error();
}

}  // namespace vorq::brec
