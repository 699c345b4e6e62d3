#include "src/app/records/models.h"

#include <gtest/gtest.h>

namespace vorq::app {
namespace {

TEST(Models, TextForms) {
  const Value v{{"a", "b c"}, 52};
  EXPECT_EQ(format::Sprintf("%v", v), "{[a b c] 52}");
  EXPECT_EQ(format::Sprintf("%+v", v), "{Son:[a b c] DirTime:52}");
  const WarnInfo w{"qq", {"/opt/qq"}};
  EXPECT_EQ(format::Sprintf("%v", w), "{qq [/opt/qq]}");
  EXPECT_EQ(format::Sprintf("%+v", w), "{Name:qq Path:[/opt/qq]}");
}

TEST(Models, JSONTextOfAFinding) {
  const struct {
    const char* name;
    std::string in;
    std::string json;
  } cases[] = {
      {"plain", "/opt/qq", R"("/opt/qq")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"html characters", "<a>&", R"("\u003ca\u003e\u0026")"},
      {"line separators", "x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
      {"valid UTF-8 and DEL stay", "微信\x7f\U0001F600\uFFFD", "\"微信\x7f\U0001F600\uFFFD\""},
      {"lone bytes",
       "a\xff"
       "b\x80",
       R"("a\ufffdb\ufffd")"},
      {"truncated sequence", "\xe4\xb8", R"("\ufffd\ufffd")"},
      {"overlong form", "\xc0\x80", R"("\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"truncated before ASCII",
       "\xe4\xb8"
       "a",
       R"("\ufffd\ufffda")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToJSON(WarnInfo{c.in, {}}), "{\"Name\":" + c.json + ",\"Path\":[]}") << c.name;
  }
  EXPECT_EQ(ToJSON(WarnInfo{"qq", {"/opt/qq", "/a<b"}}), R"({"Name":"qq","Path":["/opt/qq","/a\u003cb"]})");
}

}  // namespace
}  // namespace vorq::app
