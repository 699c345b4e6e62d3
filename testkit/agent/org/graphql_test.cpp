#include "testkit/agent/org/graphql.h"

#include <gtest/gtest.h>

namespace vorq::testkit::org {
namespace {

TEST(ParseMutation, ReadsTheReportShape) {
  std::string error;
  const auto m = ParseMutation(
      R"(mutation{mutationDiskIllegalSoftwareInfo(action:"addDisk",msg:"{\"a\":\"q\\\"b\\\\c\\u003c\\n\"}") {update}})",
      error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->field, "mutationDiskIllegalSoftwareInfo");
  EXPECT_EQ(m->args.at("action"), "addDisk");
  EXPECT_EQ(m->args.at("msg"), R"({"a":"q\"b\\c\u003c\n"})");  // JSON text, escapes intact
  EXPECT_EQ(m->selection, std::vector<std::string>{"update"});
}

TEST(ParseMutation, DecodesStringEscapes) {
  std::string error;
  const auto m = ParseMutation(R"(mutation { f(s: "\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00 x") { a, b } })", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->args.at("s"), "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80 x");
  EXPECT_EQ(m->selection, (std::vector<std::string>{"a", "b"}));
}

TEST(ParseMutation, RefusesWhatTheReportNeverIs) {
  const char* bodies[] = {
      R"(query{f(s:"x") {a}})",
      R"(mutation{f(s:"x",s:"y") {a}})",  // a name that ends the string early can repeat an argument
      R"(mutation{f(s:"x"),g(t:"y") {a}})",
      R"(mutation{f(s:"unterminated) {a}})",
      "mutation{f(s:\"line\nbreak\") {a}}",
      R"(mutation{f(s:"\x") {a}})",
      R"(mutation{f(s:"\ud83d") {a}})",  // half a surrogate pair
      R"(mutation{f(s:"x") {a}} trailing)",
  };
  for (const char* body : bodies) {
    std::string error;
    EXPECT_FALSE(ParseMutation(body, error)) << body;
    EXPECT_FALSE(error.empty()) << body;
  }
}

}  // namespace
}  // namespace vorq::testkit::org
