#include "src/app/scan/due.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "testkit/agent/log_capture.h"
#include "testkit/agent/org_server_fixture.h"
#include "testkit/agent/scan.h"
#include "testkit/base/temp_dir.h"

namespace vorq::app {
namespace {

using testkit::TestHome;

using std::chrono::hours;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const TimeValue kNow = TimeValue::FromUnixOffset(1720210208, 500, 8 * 3600);
const Value kFindings{{R"({"Name":"demo","Path":["/opt/demo/run"]})"}, 1720000000};
const Value kNothingFound{{}, 1720000000};

std::string Bytes(const Value& v) { return Encode(v).value(); }
std::string Bytes(const TimeValue& t) { return Encode(t).value(); }

class DueTest : public testing::Test {
 protected:
  DueTest() : home_(testkit::NewTempDir("due")) {}

  // Stores `value` under `key`, or removes the key for nothing.
  static void Set(const char* key, const std::optional<std::string>& value) {
    if (value)
      ASSERT_EQ(db::Insert(key, *value), Error());
    else
      ASSERT_EQ(db::Delete(key), Error());
  }

  TestHome home_;
  testkit::LogCapture log_;
};

TEST_F(DueTest, Increment) {
  using log::Level;
  struct Case {
    const char* what;
    std::optional<std::string> warning;
    std::optional<std::string> inc;
    bool want;
    Level level = Level::Info;
    const char* log = "";  // start of the check's own line; "" when it logs nothing
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, false},
      {"no report, old inc", std::nullopt, Bytes(kNow.Add(-hours(48))), false},
      {"last report found something", Bytes(kFindings), std::nullopt, true},
      {"last report found nothing, no inc", Bytes(kNothingFound), std::nullopt, false},
      {"inc exactly 24 hours old", Bytes(kNothingFound), Bytes(kNow.Add(-hours(24))), false},
      {"inc 24 hours and 1 ns old", Bytes(kNothingFound), Bytes(kNow.Add(-hours(24) - nanoseconds(1))), true,
       Level::Info, "增量检测"},
      {"inc in UTC, by instant just due", Bytes(kNothingFound),
       Bytes(TimeValue::FromUnixUTC(kNow.UnixSeconds() - 24 * 3600 - 1)), true, Level::Info, "增量检测"},
      {"inc at -05:00, by instant not due", Bytes(kNothingFound),
       Bytes(TimeValue::FromUnixOffset(kNow.UnixSeconds() - 24 * 3600 + 1, 0, -5 * 3600)), false},
      {"inc does not decode", Bytes(kNothingFound), "junk", true, Level::Error, "Select Inc Decode: "},
      {"report does not decode, inc recent", "junk", Bytes(kNow.Add(-hours(1))), false, Level::Error,
       "Select Waring Decode: "},
  };
  for (const auto& c : cases) {
    Set("warning", c.warning);
    Set("inc", c.inc);
    const size_t lines_before = log_.Lines().size();
    const int matching_before = log_.CountPrefix(c.level, c.log);
    EXPECT_EQ(CheckIncrement(kNow), c.want) << c.what;
    if (*c.log) {
      EXPECT_EQ(log_.CountPrefix(c.level, c.log) - matching_before, 1) << c.what;
    } else {
      EXPECT_EQ(log_.Lines().size(), lines_before) << c.what;
    }
  }
}

TEST_F(DueTest, IncrementLoadsTheStoredTimeIntoTheRecord) {
  const TimeValue inc = TimeValue::FromUnixOffset(1720000000, 7, 8 * 3600);
  Set("warning", Bytes(kNothingFound));
  Set("inc", Bytes(inc));
  EXPECT_TRUE(CheckIncrement(kNow));
  EXPECT_EQ(config::Instance().IncTime.Load(), inc);
}

TEST_F(DueTest, Full) {
  struct Case {
    const char* what;
    std::optional<std::string> full;
    bool want;
  } cases[] = {
      {"never stored: not yet due", std::nullopt, false},
      {"exactly 120 hours old", Bytes(kNow.Add(-hours(120))), false},
      {"120 hours and a second old", Bytes(kNow.Add(-hours(120) - seconds(1))), true},
      {"a day old", Bytes(kNow.Add(-hours(24))), false},
      {"does not decode", "", true},
  };
  for (const auto& c : cases) {
    Set("full", c.full);
    EXPECT_EQ(CheckFull(kNow), c.want) << c.what;
  }
  EXPECT_EQ(log_.Count(log::Level::Info, "全量检测"), 1);
  EXPECT_EQ(log_.CountPrefix(log::Level::Error, "Select Full Decode: "), 1);

  const TimeValue full = kNow.Add(-hours(200));
  Set("full", Bytes(full));
  EXPECT_TRUE(CheckFull(kNow));
  EXPECT_EQ(config::Instance().FullTime.Load(), full);
}

}  // namespace
}  // namespace vorq::app
