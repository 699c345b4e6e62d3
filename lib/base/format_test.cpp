#include "lib/base/format.h"

#include <gtest/gtest.h>

namespace vorq::format {
namespace {

struct Row {
  std::string Name;
  std::vector<std::string> Path;
};
// The temporary printer writes the closing brace in its destructor, at the end of this statement
// and so after the last field.
void FormatValue(std::string& out, const Row& r, const Spec& spec) {
  RecordPrinter(out, spec).Field("Name", r.Name).Field("Path", r.Path);
}

TEST(Sprintf, Verbs) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%s: 127.0.0.1:5%04d", std::string("run/vorq.sock"), 42), "run/vorq.sock: 127.0.0.1:50042"},
      {Sprintf("5%04d", 9999), "59999"},
      {Sprintf("status: %d", 2u), "status: 2"},
      {Sprintf("%v|%+v", Row{"a", {"x", "y"}}, Row{"a", {"x"}}), "{a [x y]}|{Name:a Path:[x]}"},
      {Sprintf("Valid actions: %q\n", std::vector<std::string>{"start", "stop"}),
       "Valid actions: [\"start\" \"stop\"]\n"},
      {Sprintf("%q", std::string("a\"b\\c\nd\x01\xff"
                                 "中")),
       "\"a\\\"b\\\\c\\nd\\x01\\xff中\""},
      {Sprintf("%v %v", Error("boom"), Error()), "boom <nil>"},
      {Sprintf("%d%%", -5), "-5%"},
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%5d|%-3d|", 42, 7), "   42|7  |"},
      {Sprintf("%v %v", true, 1.5), "true 1.5"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%v", std::make_shared<Row>(Row{"n", {}})), "&{n []}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The cut never splits a character, even one that starts in the head and ends in the
// text, and the count is of both.
TEST(Shown, QuotedOnlyWithControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"open \"/home/u/x\": Permission denied \xc3\xa9", "open \"/home/u/x\": Permission denied \xc3\xa9"},
      {"open /home/u/\x1b]0;owned\x07x", "\"open /home/u/\\x1b]0;owned\\ax\""},
      {"a\x7f", "\"a\\x7f\""},
      {"a\xc2\x9b"
       "31m",
       "\"a\\u009b31m\""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Shown(text), want) << text;
}

TEST(Clip, KeepsWholeCharactersAndCountsWhatWent) {
  const std::string e_acute = "\xc3\xa9";
  const struct {
    std::string head, text;
    size_t max;
    std::string want;
  } cases[] = {
      {"body: ", "abcd", 10, "body: abcd"},
      {"body: ", "abcde", 10, "body: abcd [... 1 bytes left out]"},
      {"", "abcde", 4, "abcd [... 1 bytes left out]"},
      {"body: ", "abcd", 3, "bod [... 7 bytes left out]"},
      {"body: ", e_acute + "x", 7, "body:  [... 3 bytes left out]"},
      {"body:" + e_acute.substr(0, 1), e_acute.substr(1) + "x", 6, "body: [... 3 bytes left out]"},
      // Not UTF-8: no more than a sequence's length is given back.
      {"ab", std::string(6, '\x80'), 6, "ab\x80 [... 5 bytes left out]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clip(c.head, c.text, c.max), c.want) << c.head << c.text << " to " << c.max;
}

// Hours are the largest unit, so 100000 hours are not split into days, and smaller units stay even
// when zero.
TEST(Sprintf, Durations) {
  using namespace std::chrono;
  EXPECT_EQ(Sprintf("%v", seconds(5)), "5s");
  EXPECT_EQ(Sprintf("%v", milliseconds(1500)), "1.5s");
  EXPECT_EQ(Sprintf("%v", minutes(2)), "2m0s");
  EXPECT_EQ(Sprintf("%v", milliseconds(100)), "100ms");
  EXPECT_EQ(Sprintf("%v", nanoseconds(0)), "0s");
  EXPECT_EQ(Sprintf("%v", hours(100000)), "100000h0m0s");
}

}  // namespace
}  // namespace vorq::format
