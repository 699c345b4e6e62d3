#include "lib/sched/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/base/error.h"
#include "testkit/base/zoned_time.h"

namespace vorq::sched {
namespace {

using testkit::At;

// The printer holds a pointer to this object, so a Captured must stay in place and outlive the
// logger's last event.
struct Captured {
  std::vector<std::string> lines;
  Printer printer() {
    return [this](const std::string& text) { lines.push_back(text); };
  }
};

TEST(PrintfLoggerTest, FormatsPairsAndTimes) {
  Captured out;
  auto logger = PrintfLogger(out.printer(), true);
  // The quarter second must not show up in the expected lines.
  const Time now = At("Asia/Shanghai", "2024-07-05 12:10:08.25");
  logger->Infof("start", {});
  logger->Infof("wake", {"now", now});
  logger->Infof("schedule", {"now", At("UTC", "2024-07-05 04:10:08"), "entry", 3, "next", Time()});
  // Seven values: the last has no partner and stands alone.
  logger->Infof("added", {"now", now, "entry", 3, "backup", "next", now});
  logger->Errorf("job failed", {Error("boom"), "entry", 3});
  EXPECT_THAT(out.lines, ::testing::ElementsAre(
                             "start", "wake, now=2024-07-05T12:10:08+08:00",
                             "schedule, now=2024-07-05T04:10:08Z, entry=3, next=0001-01-01T00:00:00Z",
                             "added, now=2024-07-05T12:10:08+08:00, entry=3, backup=next, 2024-07-05T12:10:08+08:00",
                             "job failed, error=boom, entry=3"));
}

TEST(PrintfLoggerTest, InfoOnlyWhenAsked) {
  Captured out;
  // log_info is left at its default, false.
  auto logger = PrintfLogger(out.printer());
  logger->Infof("wake", {"now", Time()});
  logger->Errorf("bad", {Error("x")});
  EXPECT_THAT(out.lines, ::testing::ElementsAre("bad, error=x"));
}

TEST(PrintfLoggerTest, DefaultLoggerPrintsPrefixAndLocalDateTime) {
  ::testing::internal::CaptureStdout();
  DefaultLogger()->Infof("wake", {});
  DefaultLogger()->Errorf("bad", {Error("x"), "entry", 7});
  // Dropped even though it is an error; the pattern below allows for a single line.
  DiscardLogger()->Errorf("unseen", {Error("y")});
  const std::string text = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        "cron: [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} bad, error=x, entry=7\n"));
}

}  // namespace
}  // namespace vorq::sched
