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
      {0, "00"},           {127, "7f"},          {128, "ff 80"},
      {255, "ff ff"},      {256, "fe 01 00"},    {0x123456, "fd 12 34 56"},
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
      {0, "00"},   {1, "02"},        {-1, "01"},   {2, "04"},   {52, "68"},
      {64, "ff 80"}, {-64, "7f"},    {-65, "ff 81"},
      {INT64_MAX, "f8 ff ff ff ff ff ff ff fe"},   {INT64_MIN, "f8 ff ff ff ff ff ff ff ff"},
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
  Reader loose(FromHex("fe 00 05"));
  EXPECT_EQ(loose.Uint(), 5u);
  EXPECT_TRUE(loose.ok());

  Reader bad_length(FromHex("f7 00"));
  EXPECT_EQ(bad_length.Uint(), 0u);
  EXPECT_FALSE(bad_length.ok());
  EXPECT_EQ(bad_length.error().message(), "invalid unsigned integer length byte 247 at byte 0");

  Reader truncated(FromHex("fd 01 02"));
  truncated.Uint();
  EXPECT_FALSE(truncated.ok());

  Reader long_text(FromHex("05 61 62"));
  EXPECT_EQ(long_text.String(), "");
  EXPECT_EQ(long_text.error().message(), "length 5 exceeds the 2 bytes that remain at byte 1");
  // The first failure sticks and nothing more is consumed.
  EXPECT_EQ(long_text.Uint(), 0u);
  EXPECT_EQ(long_text.offset(), 1u);

  Reader narrowed(FromHex("02 01 02 03"));
  const size_t end = narrowed.Narrow(2);
  EXPECT_EQ(narrowed.Bytes(2), FromHex("02 01"));
  EXPECT_EQ(narrowed.Uint(), 0u);
  EXPECT_FALSE(narrowed.ok());
  narrowed.Widen(end);
  EXPECT_EQ(narrowed.remaining(), 2u);
}

}  // namespace
}  // namespace vorq::brec
