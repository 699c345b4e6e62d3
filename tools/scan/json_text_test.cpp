#include "tools/scan/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorq::scan {
namespace {

// Texts are copied as they stand only where the library would write them unchanged.
TEST(JsonText, SameAsTheLibrary) {
  const std::string_view texts[] = {
      "",
      "/usr/lib/a.so",
      "q\"b\\s",
      "tab\there, line\nend, \x01 and \x1f",
      "del \x7f",
      "é ü ß Ω 中文 Ärger",
      "\xf0\x9f\x98\x80 and \xf4\x8f\xbf\xbf",  // four-byte forms, the highest code point
      "\xef\xbf\xbe",                           // a noncharacter is still a character
      "bad\xff",
      "cut \xe4\xb8",                           // a sequence that ends early
      "\xc0\xaf",                               // an overlong "/"
      "\xe0\x80\xaf",                           // another
      "\xed\xa0\x80",                           // a surrogate
      "\xf4\x90\x80\x80",                       // above the highest code point
      "\x80 lone continuation",
      std::string_view("nul \0 inside", 12),
  };
  for (const std::string_view text : texts) {
    std::string out = "[";
    AppendJsonText(out, text);
    EXPECT_EQ(out, "[" + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << text;
  }
}

}  // namespace
}  // namespace vorq::scan
