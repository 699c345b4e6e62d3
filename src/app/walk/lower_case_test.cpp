#include "src/app/walk/lower_case.h"

#include <gtest/gtest.h>

namespace vorq::app {
namespace {

TEST(Lower, CodePointByCodePoint) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"Program Files/GOOGLE", "program files/google"},
      {"ÄÖÜ É ẞ", "äöü é ß"},
      {"İ", "i"},       // simple mapping: one code point, even though the text shrinks
      {"\u212A", "k"},  // the Kelvin sign
      {"ΣΑΣ", "σασ"},   // no final-sigma rule: context is not looked at
      {"Ꭰ", "ꭰ"},     // Cherokee: the lower case lies above the upper
      {"\U00010400", "\U00010428"},
      {"a\xff"
       "B",
       "a\uFFFD"
       "b"},  // a stray byte
      {"\xe2\x82"
       "A",
       "\uFFFD\uFFFD"
       "a"},                                             // a sequence cut short: one U+FFFD per byte
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // an overlong "/" is not a slash
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Lower(c.text), c.want) << c.text;
}

// ASCII is lowered several bytes at a time: every byte, at every place in short and long
// runs, alone and next to a non-ASCII code point, lowers as on its own.
TEST(Lower, AsciiRunsByteForByte) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  const auto lower_byte = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  for (size_t start = 0; start < ascii.size(); ++start) {
    for (const size_t size : {1, 7, 8, 9, 16, 127}) {
      const std::string run = ascii.substr(start, size);
      std::string want;
      for (const char c : run) want += lower_byte(c);
      EXPECT_EQ(Lower(run), want) << start << " " << size;
      EXPECT_EQ(Lower(run + "\u00C4" + run), want + "\u00E4" + want) << start << " " << size;
    }
  }
}

TEST(Lower, JoiningAtAsciiCommutes) {
  // The walk lowers a path and a name apart and joins them with "/".
  const std::string_view parts[] = {"Dir\xe2",
                                    "\x82"
                                    "Name",
                                    "\xce", "\xa3x", "İ"};
  for (std::string_view a : parts) {
    for (std::string_view b : parts) {
      EXPECT_EQ(Lower(std::string(a) + "/" + std::string(b)), Lower(a) + "/" + Lower(b)) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace vorq::app
