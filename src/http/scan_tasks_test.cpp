// Scans on a schedule, on a scheduler whose clock the test sets: nothing here waits for
// time to pass.
#include "src/http/scan_tasks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "src/app/status/agent_status.h"
#include "src/http/settings_watch.h"
#include "testkit/agent/log_capture.h"
#include "testkit/base/fake_clock.h"
#include "testkit/base/temp_dir.h"
#include "testkit/base/wait_for.h"
#include "testkit/base/zoned_time.h"

namespace vorq::http {
namespace {

using namespace std::chrono_literals;
using testkit::At;
using testkit::WaitFor;

int64_t Unix(const sched::Time& t) {
  return std::chrono::floor<std::chrono::seconds>(t.instant()).time_since_epoch().count();
}

// A scan that counts its runs and, while held, does not end; its report is accepted.
// Copies share the state, which the scans keep alive.
class HeldScan {
 public:
  void Hold() {
    std::lock_guard lock(state_->mu);
    state_->held = true;
  }
  void Release() {
    {
      std::lock_guard lock(state_->mu);
      state_->held = false;
    }
    state_->cv.notify_all();
  }
  int runs() const {
    std::lock_guard lock(state_->mu);
    return state_->runs;
  }
  ScanFunc Func() const {
    return [state = state_] {
      std::unique_lock lock(state->mu);
      ++state->runs;
      state->cv.wait_for(lock, 20s, [&] { return !state->held; });
      app::ScanResult result;
      result.outcome = app::ScanOutcome::kAccepted;
      return result;
    };
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool held = false;
    int runs = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The scheduler's events, to wait for its loop to have looked at the clock. The logger
// shares the lines, so a loop that ends after the test may still log.
class Events {
 public:
  std::shared_ptr<sched::Logger> Logger() const {
    return sched::PrintfLogger(
        [state = state_](const std::string& line) {
          std::lock_guard lock(state->mu);
          state->lines.push_back(line);
        },
        true);
  }
  bool Saw(const std::string& prefix) const {
    return WaitFor([&] {
      std::lock_guard lock(state_->mu);
      for (const std::string& line : state_->lines) {
        if (line.starts_with(prefix)) return true;
      }
      return false;
    });
  }

 private:
  struct State {
    std::mutex mu;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ScanTasksTest : public testing::Test {
 protected:
  ScanTasksTest() { cron_->Start(); }
  ~ScanTasksTest() override {
    scan_.Release();
    EXPECT_TRUE(cron_->Stop()->WaitFor(20s));
  }

  std::shared_ptr<ScanTasks> Tasks(std::function<std::chrono::seconds(std::chrono::seconds)> draw = DrawSplay) {
    return ScanTasks::New(scan_.Func(), {.cron = cron_, .draw = std::move(draw), .board = board_});
  }
  void Set(const std::string& wall) { clock_->Set(At("UTC", wall).instant()); }
  // Waits until the scheduler has given the entry named `name` its time.
  bool Scheduled(const std::string& name) const {
    return WaitFor([&] {
      const sched::EntryPtr entry = cron_->Entry(name);
      return entry && !entry->Next().IsZero();
    });
  }
  nlohmann::json Status() const { return nlohmann::json::parse(testkit::ReadFile(home_ / "status.json")); }
  // Scans whose end the status file tells: a test ends only once its scans have.
  int Accepted() const { return Status()["scans"]["accepted"].get<int>(); }

  std::shared_ptr<testkit::FakeClock> clock_ =
      std::make_shared<testkit::FakeClock>(At("UTC", "2024-07-05 11:59:00").instant());
  Events events_;
  std::shared_ptr<sched::Cron> cron_ = sched::New(
      {sched::WithLogger(events_.Logger()), sched::WithLocation(sched::Location::UTC()), sched::WithClock(clock_)});
  testkit::TempDir home_{"scan_tasks"};
  std::shared_ptr<app::StatusBoard> board_ = std::make_shared<app::StatusBoard>(home_.path(), app::AgentStatus());
  HeldScan scan_;
  testkit::LogCapture log_;
};

TEST_F(ScanTasksTest, ScheduledScansRunWhenDueAndAreSkippedWhileOneRuns) {
  const auto tasks = Tasks();
  tasks->Schedule("*/5 * * * *", 0s);
  EXPECT_EQ(tasks->NextScan(), Unix(At("UTC", "2024-07-05 12:00:00")));  // also before the loop took it in
  ASSERT_TRUE(Scheduled("scan schedule"));
  EXPECT_EQ(Status()["next_scan"], app::StatusTime(Unix(At("UTC", "2024-07-05 12:00:00"))));

  scan_.Hold();
  Set("2024-07-05 12:00:00");
  ASSERT_TRUE(WaitFor([&] { return scan_.runs() == 1; }));
  EXPECT_EQ(tasks->NextScan(), Unix(At("UTC", "2024-07-05 12:05:00")));

  // Due again while the first still runs: skipped, said once.
  Set("2024-07-05 12:05:00");
  ASSERT_TRUE(WaitFor(
      [&] { return log_.Count(log::Level::Info, "scheduled scan skipped: another scan is still running") == 1; }));
  EXPECT_TRUE(
      WaitFor([&] { return Status()["next_scan"] == app::StatusTime(Unix(At("UTC", "2024-07-05 12:10:00"))); }));

  // A requested scan holds scheduled ones back as well.
  scan_.Release();
  ASSERT_TRUE(WaitFor([&] { return Status()["last_scan"].is_object(); }));
  scan_.Hold();
  tasks->Requested();
  ASSERT_TRUE(WaitFor([&] { return scan_.runs() == 2; }));
  Set("2024-07-05 12:10:00");
  ASSERT_TRUE(WaitFor(
      [&] { return log_.Count(log::Level::Info, "scheduled scan skipped: another scan is still running") == 2; }));
  scan_.Release();
  ASSERT_TRUE(WaitFor([&] { return Accepted() == 2; }));

  Set("2024-07-05 12:15:00");
  ASSERT_TRUE(WaitFor([&] { return Accepted() == 3; }));
  EXPECT_EQ(scan_.runs(), 3);
  EXPECT_EQ(log_.CountPrefix(log::Level::Info, "scheduled scan skipped"), 2);
}

// The start-up scan and each scheduled scan wait the drawn time first, as an entry of the
// scheduler; an activation meanwhile is skipped.
// Two scans at once would each count the cap's removals and the quarantine's room as if
// alone: a start request during a scan waits for it.
TEST_F(ScanTasksTest, ScansRunOneAtATime) {
  const auto tasks = Tasks();
  board_->Publish();
  scan_.Hold();
  tasks->StartUp();
  ASSERT_TRUE(WaitFor([&] { return scan_.runs() == 1; }));
  tasks->Requested();
  ASSERT_TRUE(
      WaitFor([&] { return log_.Count(log::Level::Info, "scan waits for the scan that is running to end") == 1; }));
  EXPECT_EQ(scan_.runs(), 1);
  scan_.Release();
  ASSERT_TRUE(WaitFor([&] { return Accepted() == 2; }));
  EXPECT_EQ(scan_.runs(), 2);
}

TEST_F(ScanTasksTest, TheSplayWaitComesFirst) {
  std::vector<std::chrono::seconds> asked;
  std::mutex mu;
  const auto tasks = Tasks([&](std::chrono::seconds splay) {
    std::lock_guard lock(mu);
    asked.push_back(splay);
    return 90s;
  });
  tasks->Schedule("0 12 * * *", 1h);
  tasks->StartUp();
  EXPECT_EQ(log_.Count(log::Level::Info, "start-up scan in 90 s, a wait drawn below the splay of 3600 s"), 1);
  ASSERT_TRUE(Scheduled("scan after splay 1"));

  Set("2024-07-05 12:00:29");  // the schedule comes due while the start-up scan waits
  ASSERT_TRUE(events_.Saw("wake, now=2024-07-05T12:00:29Z"));
  ASSERT_TRUE(WaitFor([&] {
    return log_.Count(log::Level::Info, "scheduled scan skipped: another scan is waiting out its splay") == 1;
  }));
  EXPECT_EQ(scan_.runs(), 0);
  Set("2024-07-05 12:00:30");  // 11:59:00 + 90 s
  ASSERT_TRUE(WaitFor([&] { return scan_.runs() == 1; }));

  ASSERT_TRUE(WaitFor([&] { return Status()["last_scan"].is_object(); }));
  ASSERT_TRUE(Scheduled("scan schedule"));
  Set("2024-07-06 12:00:00");
  ASSERT_TRUE(WaitFor([&] {
    return log_.Count(log::Level::Info, "scheduled scan in 90 s, a wait drawn below the splay of 3600 s") == 1;
  }));
  ASSERT_TRUE(Scheduled("scan after splay 2"));
  EXPECT_EQ(scan_.runs(), 1);
  Set("2024-07-06 12:01:30");
  ASSERT_TRUE(WaitFor([&] { return Accepted() == 2; }));
  EXPECT_EQ(scan_.runs(), 2);
  std::lock_guard lock(mu);
  EXPECT_EQ(asked, (std::vector<std::chrono::seconds>{1h, 1h}));
}

TEST(DrawSplay, BelowTheSplayAndSpreadOverIt) {
  EXPECT_EQ(DrawSplay(0s), 0s);
  EXPECT_EQ(DrawSplay(1s), 0s);
  bool low = false, high = false;
  for (int i = 0; i < 2000; ++i) {
    const std::chrono::seconds wait = DrawSplay(1h);
    ASSERT_GE(wait, 0s);
    ASSERT_LT(wait, 1h);
    low = low || wait < 30min;
    high = high || wait >= 30min;
  }
  EXPECT_TRUE(low && high);
}

// An edited schedule counts at the next check, a minute at most, without a restart; an
// emptied one takes the entry away.
TEST_F(ScanTasksTest, AChangedScheduleCountsWithinAMinute) {
  const auto tasks = Tasks();
  // What the settings file says; shared with the checks, which may outlive the test.
  struct Edits {
    std::mutex mu;
    config::Settings settings;
  };
  const auto edits = std::make_shared<Edits>();
  const auto edit = [&](const std::function<void(config::Settings&)>& change) {
    std::lock_guard lock(edits->mu);
    change(edits->settings);
  };
  WatchSettings(
      *cron_,
      [edits] {
        std::lock_guard lock(edits->mu);
        return std::make_shared<const config::Settings>(edits->settings);
      },
      // Weak, as the agent's: the scheduler's entry must not keep the scans alive.
      [weak = std::weak_ptr<ScanTasks>(tasks), board = board_](const config::Settings& s) {
        if (const auto scans = weak.lock()) ApplySettings(s, *scans, *board);
      });
  ASSERT_TRUE(Scheduled("settings check"));
  edit([](config::Settings& s) {
    s.scan_schedule = "@hourly";
    s.log_level = log::Level::Debug;
  });
  Set("2024-07-05 12:00:00");  // the check is due at 12:00:00, a minute after the start
  ASSERT_TRUE(WaitFor([&] { return tasks->NextScan() == Unix(At("UTC", "2024-07-05 13:00:00")); }));
  ASSERT_TRUE(WaitFor([&] {
    return log_.Count(log::Level::Info, "scan schedule: \"@hourly\", each scan after a wait below 0 s") == 1;
  }));
  EXPECT_EQ(log::Default().GetLevel(), log::Level::Debug);

  edit([](config::Settings& s) { s.scan_schedule = ""; });
  Set("2024-07-05 12:01:00");
  ASSERT_TRUE(WaitFor([&] {
    return log_.Count(log::Level::Info, "scan schedule: none; the agent scans at start and on request only") == 1;
  }));
  EXPECT_FALSE(tasks->NextScan());
  EXPECT_EQ(cron_->Entry("scan schedule"), nullptr);
}

}  // namespace
}  // namespace vorq::http
