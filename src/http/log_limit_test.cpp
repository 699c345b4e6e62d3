#include "src/http/log_limit.h"

#include <gtest/gtest.h>

#include "testkit/agent/log_capture.h"

namespace vorq::http {
namespace {

using namespace std::chrono_literals;

TEST(LogLimit, OneRequestsLinesASecondPerUserThenHowManyWentUnsaid) {
  testkit::LogCapture log;
  LogLimit::Clock::time_point now{};
  LogLimit limit([&] { return now; });
  EXPECT_TRUE(limit.Admit(1001));
  EXPECT_TRUE(limit.Admit(1002));  // each user has a second of its own
  EXPECT_TRUE(limit.Admit(-1));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(limit.Admit(1001));
  EXPECT_FALSE(limit.Admit(-1));
  now += 999ms;
  EXPECT_FALSE(limit.Admit(1001));
  EXPECT_EQ(log.CountPrefix(log::Level::Warning, "control requests from"), 0);

  now += 1ms;  // the second is over: the next request of anyone tells what went unsaid
  EXPECT_TRUE(limit.Admit(1002));
  EXPECT_EQ(log.Count(log::Level::Warning,
                      "control requests from uid 1001: the lines of 4 more left out of the log (one request's lines a "
                      "second per user)"),
            1);
  EXPECT_EQ(log.Count(log::Level::Warning,
                      "control requests from clients whose owner cannot be found: the lines of 1 more left out of the "
                      "log (one request's lines a second per user)"),
            1);
  EXPECT_EQ(log.CountPrefix(log::Level::Warning, "control requests from uid 1002"), 0);  // nothing left out
  EXPECT_TRUE(limit.Admit(1001));
  EXPECT_EQ(log.CountPrefix(log::Level::Warning, "control requests from"), 2);
}

}  // namespace
}  // namespace vorq::http
