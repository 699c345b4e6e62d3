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
