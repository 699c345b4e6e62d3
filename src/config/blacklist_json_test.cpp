#include "src/config/blacklist_json.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorq::config {
namespace {

// EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
// failed decode the caller therefore still gets a record, the default one.
BlackList Decoded(std::string_view json) {
  BlackList out;
  const Error err = DecodeBlackList(json, out);
  EXPECT_FALSE(err) << json << ": " << err.message();
  return out;
}

// BlackList declares no equality operator, so records are compared as text. The expected strings
// depend on the field names and their order in FormatValue.
std::string Text(const BlackList& b) { return format::Sprintf("%+v", b); }

// These keys begin in lower case and the record's names in upper case, so each one matches by case
// folding, not exactly.
TEST(DecodeBlackList, ServerReply) {
  const BlackList b = Decoded(R"({"queryDiskIllegalSoftware":{"rows":[
      {"name":"Chrome","illegalSoftwareName":"google/chrome,chrome.exe","concurrence":"true"},
      {"name":"Tor","illegalSoftwareName":"tor","concurrence":""}],"results":2},"success":true})");
  EXPECT_EQ(Text(b),
            "{QueryDiskIllegalSoftware:{Rows:[{Name:Chrome IllegalSoftwareName:google/chrome,chrome.exe "
            "Concurrence:true} {Name:Tor IllegalSoftwareName:tor Concurrence:}] Results:2} Success:true}");
}

TEST(DecodeBlackList, KeyMatching) {
  struct Case {
    const char* json;
    const char* want;
  };
  // In the second case "name" stores a, "Name" overwrites it with b and sets the slot's bit in the
  // frame, and "NAME" finds that bit and goes to scratch storage. A repeated list replaces the
  // earlier one because Store clears it first: "ROWS" leaves y alone, not x and y. Under "errors"
  // the skip depth goes to 1 for the array, 2 for the object and back to 0, so "message" is never
  // matched.
  const Case cases[] = {
      // Any letter case fills the field.
      {R"({"QUERYDISKILLEGALSOFTWARE":{"ROWS":[{"NAME":"a","IllegalSOFTWAREname":"p","CONCURRENCE":"true"}],
          "RESULTS":1},"SUCCESS":true})",
       "{QueryDiskIllegalSoftware:{Rows:[{Name:a IllegalSoftwareName:p Concurrence:true}] Results:1} Success:true}"},
      // The field's exact case wins wherever it stands; otherwise the last key counts.
      {R"({"queryDiskIllegalSoftware":{"rows":[{"name":"a","Name":"b","NAME":"c"}]}})",
       "{QueryDiskIllegalSoftware:{Rows:[{Name:b IllegalSoftwareName: Concurrence:}] Results:0} Success:false}"},
      {R"({"queryDiskIllegalSoftware":{"rows":[{"NAME":"c","name":"a"}]}})",
       "{QueryDiskIllegalSoftware:{Rows:[{Name:a IllegalSoftwareName: Concurrence:}] Results:0} Success:false}"},
      // The same for lists and whole objects.
      {R"({"queryDiskIllegalSoftware":{"Rows":[{"name":"x"}],"rows":[{"name":"y"},{"name":"z"}]}})",
       "{QueryDiskIllegalSoftware:{Rows:[{Name:x IllegalSoftwareName: Concurrence:}] Results:0} Success:false}"},
      {R"({"queryDiskIllegalSoftware":{"rows":[{"name":"x"}],"ROWS":[{"name":"y"}]}})",
       "{QueryDiskIllegalSoftware:{Rows:[{Name:y IllegalSoftwareName: Concurrence:}] Results:0} Success:false}"},
      {R"({"QueryDiskIllegalSoftware":{"results":1},"querydiskillegalsoftware":{"results":2},"SUCCESS":true})",
       "{QueryDiskIllegalSoftware:{Rows:[] Results:1} Success:true}"},
      // Unknown keys are ignored, whatever they hold; a near miss is unknown too.
      {R"({"errors":[{"message":1}],"data":null,"success ":7,"queryDiskIllegalSoftware":
          {"total":"x","rows":[{"id":{"a":[1]},"names":5,"name":"n"}]},"success":false})",
       "{QueryDiskIllegalSoftware:{Rows:[{Name:n IllegalSoftwareName: Concurrence:}] Results:0} Success:false}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Decoded(c.json)), c.want) << c.json;
}

TEST(DecodeBlackList, NullAndMissingGiveZeroValues) {
  const std::string zero = Text(BlackList{});
  for (const char* json : {"null", "{}", R"({"queryDiskIllegalSoftware":null,"success":null})",
                           R"({"queryDiskIllegalSoftware":{"rows":null,"results":null}})",
                           R"({"queryDiskIllegalSoftware":{"rows":[]}})"}) {
    EXPECT_EQ(Text(Decoded(json)), zero) << json;
  }
  // A null row is an empty row, and a null member an empty text.
  EXPECT_EQ(Text(Decoded(R"({"queryDiskIllegalSoftware":{"rows":[null,{"name":null,"concurrence":"x"}]}})")),
            "{QueryDiskIllegalSoftware:{Rows:[{Name: IllegalSoftwareName: Concurrence:} "
            "{Name: IllegalSoftwareName: Concurrence:x}] Results:0} Success:false}");
  EXPECT_EQ(
      Decoded(R"({"queryDiskIllegalSoftware":{"results":18446744073709551615}})").QueryDiskIllegalSoftware.Results,
      UINT64_MAX);
}

TEST(DecodeBlackList, WrongTypeFailsAndLeavesRecord) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Each error carries the wire name, whatever case the key had. The index counts the rows already
  // stored: the bare "b" comes after one row and is [1], while a bad member lies in a row already
  // appended, so there the index is the size less one.
  const Case cases[] = {
      {R"({"queryDiskIllegalSoftware":{"results":"2"}})",
       "blacklist JSON: queryDiskIllegalSoftware.results: want an unsigned integer, got string"},
      {R"({"queryDiskIllegalSoftware":{"results":-1}})",
       "blacklist JSON: queryDiskIllegalSoftware.results: want an unsigned integer, got number -1"},
      {R"({"queryDiskIllegalSoftware":{"results":1.5}})",
       "blacklist JSON: queryDiskIllegalSoftware.results: want an unsigned integer, got number 1.5"},
      {R"({"queryDiskIllegalSoftware":{"results":18446744073709551616}})",
       "blacklist JSON: queryDiskIllegalSoftware.results: want an unsigned integer, got number 18446744073709551616"},
      {R"({"success":"true"})", "blacklist JSON: success: want a boolean, got string"},
      {R"({"queryDiskIllegalSoftware":[]})", "blacklist JSON: queryDiskIllegalSoftware: want an object, got array"},
      {R"({"queryDiskIllegalSoftware":{"rows":{}}})",
       "blacklist JSON: queryDiskIllegalSoftware.rows: want an array, got object"},
      {R"({"queryDiskIllegalSoftware":{"rows":[{"name":"a"},"b"]}})",
       "blacklist JSON: queryDiskIllegalSoftware.rows[1]: want an object, got string"},
      {R"({"queryDiskIllegalSoftware":{"rows":[{"name":"a"},{"Concurrence":true}]}})",
       "blacklist JSON: queryDiskIllegalSoftware.rows[1].concurrence: want a string, got boolean"},
      // A wrong type fails even under a key that loses to an exact-case one.
      {R"({"queryDiskIllegalSoftware":{"rows":[{"Name":"a","nAme":0}]}})",
       "blacklist JSON: queryDiskIllegalSoftware.rows[0].name: want a string, got number 0"},
      {R"({"Success":true,"queryDiskIllegalSoftware":{"ROWS":[{"name":"a"},{"name":["b"]}]}})",
       "blacklist JSON: queryDiskIllegalSoftware.rows[1].name: want a string, got array"},
      {"[]", "blacklist JSON: reply: want an object, got array"},
      {"7", "blacklist JSON: reply: want an object, got number 7"},
  };
  for (const Case& c : cases) {
    BlackList out;
    // Values unlike the defaults, so that a reset would show as well as a partial write. Decode
    // fills a record of its own and moves it out only on success.
    out.Success = true;
    out.QueryDiskIllegalSoftware.Rows.push_back({"kept", "x", ""});
    const std::string before = Text(out);
    EXPECT_EQ(DecodeBlackList(c.json, out).message(), c.error) << c.json;
    EXPECT_EQ(Text(out), before) << c.json;
  }
}

// `count` copies of `row` as the reply's rows, after the rows `before` (with its comma).
std::string Reply(size_t count, std::string_view row, std::string_view before = "") {
  std::string text = R"({"queryDiskIllegalSoftware":{)" + std::string(before) + R"("rows":[)";
  for (size_t i = 0; i < count; ++i) text += std::string(i ? "," : "") + std::string(row);
  return text + "]}}";
}

std::string Pieces(std::string_view pieces) {
  return Reply(1, R"({"illegalSoftwareName":")" + std::string(pieces) + R"("})");
}

std::string Repeated(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(DecodeBlackList, LimitsFailTheReply) {
  const std::string too_many_rows =
      "blacklist JSON: queryDiskIllegalSoftware.rows[100000]: more than the 100000 rows a list may hold";
  const std::string in_row = "blacklist JSON: queryDiskIllegalSoftware.rows[0].illegalSoftwareName: ";
  struct Case {
    const char* name;
    std::string json, error;  // no error: decoded
  } cases[] = {
      {"rows at the limit", Reply(kMaxRows, "{}"), ""},
      {"one row more", Reply(kMaxRows + 1, "{}"), too_many_rows},
      {"null rows count", Reply(kMaxRows + 1, "null"), too_many_rows},
      {"rows under a key that loses count too", Reply(kMaxRows + 1, "{}", R"("Rows":[],)"), too_many_rows},
      {"a piece at the limit", Pieces("a," + std::string(kMaxPieceBytes, 'x')), ""},
      {"a piece one byte longer", Pieces("a," + std::string(kMaxPieceBytes + 1, 'x')),
       in_row + "a piece of 4097 bytes, more than the 4096 a piece may hold"},
      {"pieces at the limit", Pieces(Repeated("a,", kMaxPieces - 1) + "a"), ""},
      {"one piece more", Pieces(Repeated("a,", kMaxPieces) + "a"), in_row + "more than the 1000 pieces a row may hold"},
      {"empty pieces count", Pieces(std::string(kMaxPieces, ',')), in_row + "more than the 1000 pieces a row may hold"},
  };
  for (const auto& c : cases) {
    BlackList out;
    EXPECT_EQ(DecodeBlackList(c.json, out).message(), c.error) << c.name;
  }
}

// Refusing a long list takes no more than the rows up to the limit: the parser stops
// reading there.
TEST(DecodeBlackList, StopsReadingAtTheRowLimit) {
  const std::string text = Reply(2 * kMaxRows, "{}");
  size_t at = 0;
  const std::function<std::string_view()> next = [&] {
    const std::string_view piece = std::string_view(text).substr(at, 3);
    at += piece.size();
    return piece;
  };
  BlackList out;
  EXPECT_TRUE(DecodeBlackList(next, text.size(), out));
  EXPECT_LE(at, Reply(kMaxRows + 1, "{}").size());  // not past the row that broke the limit
}

TEST(DecodeBlackList, NotJson) {
  // Empty text, a cut-off object, text after a complete value, single quotes, and a string holding
  // a byte that is not valid UTF-8.
  for (const char* json : {"", "{", R"({"success":true} x)", "{'a':1}", "\"\xff\""}) {
    BlackList out;
    const Error err = DecodeBlackList(json, out);
    ASSERT_TRUE(err) << json;
    // The prefix is followed directly by the library's words because parse_error cuts off the
    // bracketed tag before them.
    EXPECT_TRUE(err.message().starts_with("blacklist JSON: parse error")) << err.message();
    EXPECT_EQ(err.message().find("json.exception"), std::string::npos) << err.message();
  }
}

TEST(DecodeBlackList, ChunksGiveTheSameAsWholeText) {
  // One reply that decodes, with an escape that small chunks split, then one with a wrong type,
  // one cut short and one empty.
  const std::string texts[] = {
      R"({"queryDiskIllegalSoftware":{"rows":[{"name":"Chr\u00f6me","illegalSoftwareName":"a,b"},null],
          "results":2},"success":true})",
      R"({"queryDiskIllegalSoftware":{"rows":[{"name":"a"},{"Concurrence":true}]}})",
      R"({"queryDiskIllegalSoftware":)",
      "",
  };
  for (const std::string& text : texts) {
    BlackList whole;
    const Error whole_err = DecodeBlackList(text, whole);
    // From one byte at a time up to a size that takes each of these texts in a single chunk.
    for (const size_t chunk : {1, 2, 7, 4096}) {
      size_t at = 0;
      const std::function<std::string_view()> next = [&] {
        // At the end `at` equals the size, for which substr gives an empty view instead of
        // throwing, and that empty piece tells the decoder the text is over.
        const std::string_view piece = std::string_view(text).substr(at, chunk);
        at += piece.size();
        return piece;
      };
      BlackList chunked;
      // The one-byte run passes 0 as an unknown length, which must change nothing but the room
      // reserved for rows.
      EXPECT_EQ(DecodeBlackList(next, chunk == 1 ? 0 : text.size(), chunked), whole_err)
          << text << " in chunks of " << chunk;
      EXPECT_EQ(Text(chunked), Text(whole)) << text << " in chunks of " << chunk;
      // Checked only on success, since a refused value stops the parser before the rest is read.
      if (!whole_err) {
        EXPECT_EQ(at, text.size()) << "reads to the end: " << text;
      }
    }
  }
}

}  // namespace
}  // namespace vorq::config
