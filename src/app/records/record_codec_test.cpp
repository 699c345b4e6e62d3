#include "src/app/records/record_codec.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "lib/brec/hand_stream.h"
#include "src/log/logger.h"
#include "testkit/agent/record_codec.h"

namespace vorq::app {
namespace {

using testkit::OtherWriter;

using brec::FromHex;
using brec::HandStream;
using brec::ToHex;
using ::testing::HasSubstr;

// The "error" record after a successful upload, as a writer numbering V = 64, L = 65 stores it.
constexpr char kErrorRecord72[] =
    "27 7f 03 01 01 05 56 61 6c 75 65 01 ff 80 00 01 02 01 03 53 6f 6e 01 ff 82 00 01 07 44 69 72 54 69 6d 65 "
    "01 04 00 00 00 16 ff 81 02 01 01 08 5b 5d 73 74 72 69 6e 67 01 ff 82 00 01 0c 00 00 08 ff 80 01 01 00 01 "
    "68 00";
constexpr size_t kValueDefinitions = 63;  // the two definition messages of the 72 bytes

// Definitions of BlackList (64), Qdist (65), []config.QdistRow (67) and QdistRow (66).
constexpr char kBlackListDefinitions[] =
    "40 7f 03 01 01 09 42 6c 61 63 6b 4c 69 73 74 01 ff 80 00 01 02 01 18 51 75 65 72 79 44 69 73 6b 49 6c 6c 65 "
    "67 61 6c 53 6f 66 74 77 61 72 65 01 ff 82 00 01 07 53 75 63 63 65 73 73 01 02 00 00 00 29 ff 81 03 01 01 05 "
    "51 64 69 73 74 01 ff 82 00 01 02 01 04 52 6f 77 73 01 ff 86 00 01 07 52 65 73 75 6c 74 73 01 06 00 00 00 20 "
    "ff 85 02 01 01 11 5b 5d 63 6f 6e 66 69 67 2e 51 64 69 73 74 52 6f 77 01 ff 86 00 01 ff 84 00 00 47 ff 83 03 "
    "01 01 08 51 64 69 73 74 52 6f 77 01 ff 84 00 01 03 01 04 4e 61 6d 65 01 0c 00 01 13 49 6c 6c 65 67 61 6c 53 "
    "6f 66 74 77 61 72 65 4e 61 6d 65 01 0c 00 01 0b 43 6f 6e 63 75 72 72 65 6e 63 65 01 0c 00 00 00";
// The value of B for TwoRows(): rows {微信, wechat,/opt/wechat, true} and {qq, /opt/qq, ""}, Results 300.
constexpr char kTwoRowsValue[] =
    "ff 80 01 01 02 01 06 e5 be ae e4 bf a1 01 12 77 65 63 68 61 74 2c 2f 6f 70 74 2f 77 65 63 68 61 74 01 04 74 "
    "72 75 65 00 01 02 71 71 01 07 2f 6f 70 74 2f 71 71 00 01 fe 01 2c 00";

config::BlackList TwoRows(bool success) {
  config::BlackList b;
  b.QueryDiskIllegalSoftware.Rows = {{"微信", "wechat,/opt/wechat", "true"}, {"qq", "/opt/qq", ""}};
  b.QueryDiskIllegalSoftware.Results = 300;
  b.Success = success;
  return b;
}

// Blacklists compare by their full text form.
std::string Text(const config::BlackList& b) { return format::Sprintf("%+v", b); }

std::string Hex(const std::optional<std::string>& bytes) { return bytes ? ToHex(*bytes) : "<nothing>"; }

TEST(Buffer, ValueByteForms) {
  EXPECT_EQ(Hex(Encode(Value{{""}, 52})), kErrorRecord72);
  EXPECT_EQ(Encode(Value{{""}, 52})->size(), 72u);
  // An empty Son is left out, so DirTime is two steps away.
  const std::string definitions = FromHex(kErrorRecord72).substr(0, kValueDefinitions);
  EXPECT_EQ(Hex(Encode(Value{{}, 1720152608})), ToHex(definitions + FromHex("09 ff 80 02 fc cd 0e e4 40 00")));
  EXPECT_EQ(Hex(Encode(Value{})), ToHex(definitions + FromHex("03 ff 80 00")));
}

TEST(Buffer, BlackListByteForms) {
  const std::string definitions = FromHex(kBlackListDefinitions);
  // Success true is field 1 of BlackList, one step after the nested Qdist.
  EXPECT_EQ(Hex(Encode(TwoRows(true))),
            ToHex(definitions + FromHex("3e") + FromHex(kTwoRowsValue) + FromHex("01 01 00")));
  EXPECT_EQ(Hex(Encode(TwoRows(false))), ToHex(definitions + FromHex("3c") + FromHex(kTwoRowsValue) + FromHex("00")));
  // An empty list still writes the nested Qdist, empty.
  EXPECT_EQ(Hex(Encode(config::BlackList{})), ToHex(definitions + FromHex("05 ff 80 01 00 00")));
}

TEST(Buffer, TimeByteForms) {
  constexpr char kDefinition[] = "0f 7f 05 01 01 04 54 69 6d 65 01 ff 80 00 00 00 ";
  // 2024-07-05T12:10:08+08:00 is 63855749408 s after 0001-01-01 UTC.
  constexpr int64_t kUnix = 1720152608;
  const struct {
    const char* name;
    TimeValue time;
    const char* value;
  } cases[] = {
      {"+08:00", TimeValue::FromUnixOffset(kUnix, 0, 8 * 3600),
       "13 ff 80 00 0f 01 00 00 00 0e de 19 69 20 00 00 00 00 01 e0"},
      {"UTC", TimeValue::FromUnixUTC(kUnix, 123), "13 ff 80 00 0f 01 00 00 00 0e de 19 69 20 00 00 00 7b ff ff"},
      {"local UTC", TimeValue::FromUnixOffset(kUnix, 0, 0),
       "13 ff 80 00 0f 01 00 00 00 0e de 19 69 20 00 00 00 00 00 00"},
      {"+05:45:30", TimeValue::FromUnixOffset(kUnix, 0, 5 * 3600 + 45 * 60 + 30),
       "14 ff 80 00 10 02 00 00 00 0e de 19 69 20 00 00 00 00 01 59 1e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Encode(c.time)), std::string(kDefinition) + c.value) << c.name;
    TimeValue back;
    ASSERT_FALSE(Decode(*Encode(c.time), back)) << c.name;
    EXPECT_EQ(back, c.time) << c.name;
  }
}

TEST(Buffer, RoundTripsAndFieldsKept) {
  Value v;
  ASSERT_FALSE(Decode(*Encode(Value{{"{\"Name\":\"qq\"}", ""}, -7}), v));
  EXPECT_EQ(v.Son, (std::vector<std::string>{"{\"Name\":\"qq\"}", ""}));
  EXPECT_EQ(v.DirTime, -7);

  // Fields left out of the bytes (an empty Son, a false Success) keep the destination's values.
  ASSERT_FALSE(Decode(*Encode(Value{{}, 9}), v));
  EXPECT_EQ(v.Son.size(), 2u);
  EXPECT_EQ(v.DirTime, 9);

  config::BlackList b = TwoRows(true);
  ASSERT_FALSE(Decode(*Encode(TwoRows(false)), b));
  EXPECT_TRUE(b.Success);
  config::BlackList fresh;
  ASSERT_FALSE(Decode(*Encode(TwoRows(true)), fresh));
  EXPECT_EQ(Text(fresh), Text(TwoRows(true)));
}

TEST(Buffer, StreamsOfAnotherWriter) {
  config::BlackList b;
  ASSERT_FALSE(Decode(OtherWriter(TwoRows(true)), b));
  EXPECT_EQ(Text(b), Text(TwoRows(true)));

  Value v;
  ASSERT_FALSE(Decode(OtherWriter(Value{{"a", ""}, 52}), v));
  EXPECT_EQ(v.Son, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(v.DirTime, 52);
  // Fields described in another order: the field steps follow that writer's order.
  const std::string reordered = HandStream()
                                    .List(70, "[]string", 6)
                                    .Record(65, "Value", {{"DirTime", 2}, {"Son", 70}})
                                    .Value(65, FromHex("01 68 01 01 00 00"))
                                    .bytes();
  ASSERT_FALSE(Decode(reordered, v));
  EXPECT_EQ(v.Son, std::vector<std::string>{""});
  EXPECT_EQ(v.DirTime, 52);

  const TimeValue plus8 = TimeValue::FromUnixOffset(1720152608, 0, 8 * 3600);
  TimeValue t;
  ASSERT_FALSE(Decode(OtherWriter(plus8), t));
  EXPECT_EQ(t, plus8);
}

// Sends the program logger's lines to a temporary file for the life of the object.
class LogCapture {
 public:
  LogCapture() : path_(testing::TempDir() + "/record_codec_log_" + std::to_string(getpid())) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    log::Default().SetTeeOutput(std::make_shared<log::LogFile>(fd));
  }
  ~LogCapture() {
    log::Default().SetStderrOutput();
    ::unlink(path_.c_str());
  }
  std::string Text() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

TEST(Buffer, ErrorsAreLogged) {
  LogCapture log;
  EXPECT_EQ(Encode(TimeValue::FromUnixOffset(0, 0, -60)), std::nullopt);
  Value v;
  const Error err = Decode(FromHex(kErrorRecord72).substr(0, 70), v);
  ASSERT_TRUE(err);
  TimeValue t;
  EXPECT_TRUE(Decode("", t));

  const std::string text = log.Text();
  EXPECT_THAT(text,
              HasSubstr("level=error msg=\"brec encoding error:  time: zone offset of -60 seconds cannot be stored\""));
  EXPECT_THAT(text, HasSubstr("level=error msg=\"brec decoding error: " + err.message() + "\""));
  EXPECT_THAT(text, HasSubstr("msg=\"brec decoding error: the stream ends before its value at byte 0\""));
}

}  // namespace
}  // namespace vorq::app
