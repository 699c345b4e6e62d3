#include "src/app/status/status_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "testkit/agent/log_capture.h"
#include "testkit/base/temp_dir.h"

namespace vorq::app {
namespace {

using nlohmann::json;
using testkit::ReadFile;
using testkit::TempDir;

ScanResult Result(ScanOutcome outcome, int64_t ended) {
  ScanResult r;
  r.started = TimeValue::FromUnixUTC(ended - 10);
  r.ended = TimeValue::FromUnixUTC(ended);
  r.took = std::chrono::milliseconds(9500);
  r.outcome = outcome;
  r.error = outcome == ScanOutcome::kAccepted ? "" : "why";
  r.summary.findings = 3;
  r.summary.removed = outcome == ScanOutcome::kAccepted ? 2 : 0;
  r.blacklist = outcome == ScanOutcome::kAccepted ? BlackListSource::kServer : BlackListSource::kStore;
  r.blacklist_rows = 7;
  return r;
}

class StatusBoardTest : public testing::Test {
 protected:
  json Published() const { return json::parse(ReadFile(home_ / "status.json")); }
  mode_t Mode(const std::string& path) const {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  TempDir home_{"status_home"};
  testkit::LogCapture log_;
};

// After each outcome the file says it; only an accepted report moves last_accepted, and
// only a list from the server moves its fetch time.
TEST_F(StatusBoardTest, TheFileAfterEachOutcome) {
  StatusBoard board(home_.path(), StatusBoard::AtStart(home_.path(), "1.0.2-main", 4242, 1720210000));
  board.SetNextScan(1720300000);
  board.Publish();
  json status = Published();
  EXPECT_EQ(status["pid"], 4242);
  EXPECT_EQ(status["version"], "1.0.2-main");
  EXPECT_TRUE(status["last_scan"].is_null());
  EXPECT_EQ(status["next_scan"], StatusTime(1720300000));
  EXPECT_EQ(Mode(home_ / "status.json"), 0644u);

  const struct {
    ScanOutcome outcome;
    int64_t ended;
    const char* name;
    int64_t last_accepted;
    int64_t fetched;
  } steps[] = {
      {ScanOutcome::kAccepted, 1720210100, "accepted", 1720210100, 1720210090},
      {ScanOutcome::kRefused, 1720210200, "refused", 1720210100, 1720210090},
      {ScanOutcome::kBrokenOff, 1720210300, "broken_off", 1720210100, 1720210090},
  };
  for (const auto& step : steps) {
    board.Scanned(Result(step.outcome, step.ended));
    board.Publish();
    status = Published();
    EXPECT_EQ(status["last_scan"]["outcome"], step.name);
    EXPECT_EQ(status["last_scan"]["ended"], StatusTime(step.ended));
    EXPECT_EQ(status["last_scan"]["seconds"], 9.5);
    EXPECT_EQ(status["last_scan"]["error"], step.outcome == ScanOutcome::kAccepted ? "" : "why");
    EXPECT_EQ(status["last_scan"]["findings"], 3);
    EXPECT_EQ(status["last_accepted"], StatusTime(step.last_accepted));
    EXPECT_EQ(status["blacklist"]["fetched"], StatusTime(step.fetched));
    EXPECT_EQ(status["blacklist"]["rows"], 7);
  }
  EXPECT_EQ(status["blacklist"]["source"], "store");
  EXPECT_EQ(status["scans"], json::parse(R"({"accepted":1,"refused":1,"broken_off":1})"));
  EXPECT_EQ(home_.Names(), std::vector<std::string>{"status.json"});  // no temporary file left
}

TEST_F(StatusBoardTest, MetricsGoWhereTheSettingSays) {
  StatusBoard board(home_.path(), StatusBoard::AtStart(home_.path(), "1.0.2-main", 1, 1720210000));
  board.Scanned(Result(ScanOutcome::kAccepted, 1720210100));
  board.Publish();
  EXPECT_EQ(home_.Names(), std::vector<std::string>{"status.json"});

  board.SetMetricsFile(home_ / "vorq.prom");
  board.Publish();
  EXPECT_NE(ReadFile(home_ / "vorq.prom").find("\nvorq_last_scan_success 1\n"), std::string::npos);
  EXPECT_EQ(Mode(home_ / "vorq.prom"), 0644u);

  board.SetMetricsFile(home_ / "missing/vorq.prom");
  board.Publish();
  EXPECT_EQ(log_.CountPrefix(log::Level::Warning, "metrics file not written: open " + home_ / "missing"), 1)
      << log_.Text();
}

// A restart keeps what the last run knew of scans, reports and the list; the process's own
// figures start anew.
TEST_F(StatusBoardTest, ARestartTakesOverTheLastRunsScans) {
  {
    StatusBoard board(home_.path(), StatusBoard::AtStart(home_.path(), "1.0.1", 100, 1720200000));
    board.SetNextScan(1720300000);
    board.Scanned(Result(ScanOutcome::kAccepted, 1720210100));
    board.Scanned(Result(ScanOutcome::kRefused, 1720210200));
    board.Publish();
  }
  const AgentStatus next = StatusBoard::AtStart(home_.path(), "1.0.2-main", 200, 1720220000);
  EXPECT_EQ(next.version, "1.0.2-main");
  EXPECT_EQ(next.pid, 200);
  EXPECT_EQ(next.started, 1720220000);
  ASSERT_TRUE(next.last_scan);
  EXPECT_EQ(next.last_scan->outcome, ScanOutcome::kRefused);
  EXPECT_EQ(next.last_accepted, 1720210100);
  EXPECT_EQ(next.blacklist.fetched, 1720210090);
  EXPECT_FALSE(next.next_scan);
  EXPECT_EQ(next.scans.refused, 0u);

  testkit::WriteFile(home_ / "status.json", "{\"version\":");
  const AgentStatus fresh = StatusBoard::AtStart(home_.path(), "1.0.2-main", 300, 1720230000);
  EXPECT_FALSE(fresh.last_scan);
  EXPECT_EQ(fresh.pid, 300);
  EXPECT_EQ(log_.Count(log::Level::Warning,
                       "status file of the last run not taken over: " + home_ / "status.json" + ": not JSON"),
            1)
      << log_.Text();
}

}  // namespace
}  // namespace vorq::app
