#include "lib/brec/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "lib/brec/hand_stream.h"

namespace vorq::brec {
namespace {

TEST(Wire, UnsignedAndSignedForms) {
  const struct {
    uint64_t u;
    const char* hex;
  } unsigned_cases[] = {
      {0, "00"},
      {127, "7f"},
      {128, "ff 80"},
      {255, "ff ff"},
      {256, "fe 01 00"},
      {0x123456, "fd 12 34 56"},
      {UINT64_MAX, "f8 ff ff ff ff ff ff ff ff"},
  };
  for (const auto& c : unsigned_cases) {
    std::string out;
    PutUint(out, c.u);
    EXPECT_EQ(ToHex(out), c.hex) << c.u;
    Reader r(out);
    EXPECT_EQ(r.Uint(), c.u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
  }
  const struct {
    int64_t i;
    const char* hex;
  } signed_cases[] = {
      {0, "00"},
      {1, "02"},
      {-1, "01"},
      {2, "04"},
      {52, "68"},
      {64, "ff 80"},
      {-64, "7f"},
      {-65, "ff 81"},
      {INT64_MAX, "f8 ff ff ff ff ff ff ff fe"},
      {INT64_MIN, "f8 ff ff ff ff ff ff ff ff"},
  };
  for (const auto& c : signed_cases) {
    std::string out;
    PutInt(out, c.i);
    EXPECT_EQ(ToHex(out), c.hex) << c.i;
    Reader r(out);
    EXPECT_EQ(r.Int(), c.i);
  }
}

TEST(Wire, ReaderRejectsBadBytesAndStaysFailed) {
  // A longer form than needed is still a number.
  const std::string loose_bytes = FromHex("fe 00 05");
  // The bytes have a named string because Reader keeps only a view; a temporary string would be
  // gone before the first read.
  Reader loose(loose_bytes);
  EXPECT_EQ(loose.Uint(), 5u);
  EXPECT_TRUE(loose.ok());

  // f7 announces 256 - 247 = 9 bytes, one more than a 64-bit number can have.
  const std::string bad_length_bytes = FromHex("f7 00");
  Reader bad_length(bad_length_bytes);
  EXPECT_EQ(bad_length.Uint(), 0u);
  EXPECT_FALSE(bad_length.ok());
  EXPECT_EQ(bad_length.error().message(), "invalid unsigned integer length byte 247 at byte 0");

  const std::string truncated_bytes = FromHex("fd 01 02");
  Reader truncated(truncated_bytes);
  truncated.Uint();
  EXPECT_FALSE(truncated.ok());

  const std::string long_text_bytes = FromHex("05 61 62");
  Reader long_text(long_text_bytes);
  EXPECT_EQ(long_text.String(), "");
  EXPECT_EQ(long_text.error().message(), "length 5 exceeds the 2 bytes that remain at byte 1");
  // The first failure sticks and nothing more is consumed.
  EXPECT_EQ(long_text.Uint(), 0u);
  // Still 1: the length byte was consumed before the text was found too short.
  EXPECT_EQ(long_text.offset(), 1u);

  const std::string narrowed_bytes = FromHex("02 01 02 03");
  Reader narrowed(narrowed_bytes);
  const size_t end = narrowed.Narrow(2);
  EXPECT_EQ(narrowed.Bytes(2), FromHex("02 01"));
  // Two bytes follow in the data, but the narrowed limit has been reached. Widen then moves the
  // limit back without clearing the error.
  EXPECT_EQ(narrowed.Uint(), 0u);
  EXPECT_FALSE(narrowed.ok());
  narrowed.Widen(end);
  EXPECT_EQ(narrowed.remaining(), 2u);
}

}  // namespace
}  // namespace vorq::brec
