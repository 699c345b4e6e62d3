#include "lib/sched/cron.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/pool/pool.h"
#include "lib/sched/delay_schedule.h"
#include "testkit/base/fake_clock.h"
#include "testkit/base/zoned_time.h"

namespace vorq::sched {
namespace {

using namespace std::chrono_literals;

// Long enough for a one-second schedule to come due a few times on a loaded machine.
constexpr auto kWait = 15s;

// Counts calls from any thread and lets the test wait for a number of them. Copies share
// the count, and the functions it hands out keep it alive for jobs that run late.
class Counter {
 public:
  std::function<void()> Func() const {
    return [state = state_] {
      std::lock_guard lock(state->mu);
      ++state->count;
      state->cv.notify_all();
    };
  }
  int Get() const {
    std::lock_guard lock(state_->mu);
    return state_->count;
  }
  bool WaitAtLeast(int n) const {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, kWait, [&] { return state_->count >= n; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The scheduler's info events, to wait on and to look at.
class EventLog {
 public:
  std::shared_ptr<sched::Logger> MakeLogger() const {
    return PrintfLogger(
        [state = state_](const std::string& text) {
          std::lock_guard lock(state->mu);
          state->lines.push_back(text);
          state->cv.notify_all();
        },
        true);
  }
  // Waits until `n` events start with `prefix`.
  bool WaitFor(const std::string& prefix, size_t n = 1) const {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, kWait, [&] {
      return static_cast<size_t>(std::count_if(state_->lines.begin(), state_->lines.end(),
                                               [&](const std::string& line) { return line.starts_with(prefix); })) >= n;
    });
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(state_->mu);
    return state_->lines;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Each test's scheduler logs its events into log_; a test that starts the loop counts it
// in started_, and the fixture waits for every loop to have stopped.
class CronTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(cron_->Stop()->WaitFor(kWait));
    if (started_) {
      EXPECT_TRUE(log_.WaitFor("stop", started_));
    }
  }
  void Start() {
    cron_->Start();
    ++started_;
    ASSERT_TRUE(log_.WaitFor("start", started_));
  }

  EventLog log_;
  std::shared_ptr<Cron> cron_ = New({WithLogger(log_.MakeLogger())});
  size_t started_ = 0;
};

TEST_F(CronTest, EntryAddedToARunningSchedulerRunsRepeatedly) {
  Start();
  Counter runs;
  EntryPtr entry = cron_->AddFunc("@every 1s", runs.Func());
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(runs.WaitAtLeast(2));
  const Time prev = entry->Prev();
  EXPECT_FALSE(prev.IsZero());
  EXPECT_TRUE(entry->Next().After(prev));
  EXPECT_EQ(entry->Next().Fraction(), 0ns);
}

TEST_F(CronTest, AddFuncNamesEntriesWithVersionOneUUIDs) {
  EntryPtr a = cron_->AddFunc("@every 1h", [] {});
  EntryPtr b = cron_->AddFunc("@every 1h", [] {});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const char* uuid_v1 = "^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$";
  EXPECT_THAT(a->Name(), ::testing::MatchesRegex(uuid_v1));
  EXPECT_THAT(b->Name(), ::testing::MatchesRegex(uuid_v1));
  EXPECT_NE(a->Name(), b->Name());
  EXPECT_EQ(a->ID(), 1);
  EXPECT_EQ(b->ID(), 2);
  EXPECT_TRUE(a->Valid());

  EXPECT_EQ(cron_->AddFunc("61 * * * *", [] {}), nullptr);
  EXPECT_EQ(cron_->AddHandlerFuncSync("bad", "61 * * * *", [] {}), nullptr);
  cron_->AddHandlerFunc("bad", "61 * * * *", [] {});
  EXPECT_EQ(cron_->Entries().size(), 2u);
}

TEST_F(CronTest, OnceRunsOnceAndGoesWithEveryEntryOfItsName) {
  Counter once, other, unrelated;
  cron_->AddHandlerFunc("job", "@once 1s", once.Func());
  EntryPtr renamed = cron_->AddHandlerFuncSync("other", "@every 1h", other.Func());
  renamed->Update({"job"});  // a second entry under the same name
  cron_->AddHandlerFunc("keep", "@every 1h", unrelated.Func());
  Start();

  ASSERT_TRUE(log_.WaitFor("run, now="));
  // The removal happens under the lock the "run" event is logged under.
  const std::vector<EntryPtr> left = cron_->Entries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->Name(), "keep");
  EXPECT_TRUE(once.WaitAtLeast(1));
  EXPECT_EQ(other.Get(), 0);
}

TEST_F(CronTest, DuplicateNameGivesTheFirstEntryBack) {
  Counter first, second;
  EntryPtr a = cron_->AddHandlerFuncSync("watch", "@every 1s", first.Func());
  EXPECT_EQ(cron_->AddHandlerFuncSync("watch", "@every 1h", second.Func()), a);
  Start();
  // While running too, also before the loop has taken the first add in.
  EntryPtr b = cron_->AddHandlerFuncSync("late", "@every 1h", [] {});
  EXPECT_EQ(cron_->AddHandlerFuncSync("late", "@every 1s", second.Func()), b);
  EXPECT_EQ(cron_->Entries().size(), 2u);

  ASSERT_TRUE(first.WaitAtLeast(1));
  auto schedule = std::dynamic_pointer_cast<ConstantDelaySchedule>(a->Schedule());
  ASSERT_NE(schedule, nullptr);
  EXPECT_EQ(schedule->Delay, 1s);
  EXPECT_EQ(second.Get(), 0);
}

TEST_F(CronTest, RemoveByNameByIDAndByEntry) {
  EntryPtr a1 = cron_->AddHandlerFuncSync("a", "@every 1h", [] {});
  EntryPtr a2 = cron_->AddHandlerFuncSync("b", "@every 1h", [] {});
  a2->Update({"a"});
  EntryPtr c = cron_->AddHandlerFuncSync("c", "@every 1h", [] {});
  EntryPtr d = cron_->AddHandlerFuncSync("d", "@every 1h", [] {});

  EXPECT_EQ(cron_->Entry("a"), a1);
  EXPECT_EQ(cron_->Entry(c->ID()), c);
  EXPECT_EQ(cron_->Entry(EntryRef(c)), nullptr);  // only IDs and names look entries up
  EXPECT_EQ(cron_->Entry("none"), nullptr);

  cron_->Remove("a");
  EXPECT_THAT(cron_->Entries(), ::testing::ElementsAre(c, d));

  EntryRef stale(c);  // the ID and name c has now
  c->Update({"c2"});
  cron_->Remove(stale);
  EXPECT_THAT(cron_->Entries(), ::testing::ElementsAre(c, d));

  Start();
  cron_->Remove(c->ID());
  EXPECT_THAT(cron_->Entries(), ::testing::ElementsAre(d));
  cron_->Remove(EntryRef(d));
  EXPECT_TRUE(cron_->Entries().empty());
  EXPECT_TRUE(log_.WaitFor("removed, entry=3"));
  EXPECT_TRUE(log_.WaitFor("removed, entry={4 d}"));
}

TEST_F(CronTest, EntriesDueTogetherRunInTheSameWake) {
  Counter a, b;
  ASSERT_NE(cron_->AddFunc("@every 1s", a.Func()), nullptr);
  ASSERT_NE(cron_->AddFunc("@every 1s", b.Func()), nullptr);
  Start();
  ASSERT_TRUE(a.WaitAtLeast(1));
  ASSERT_TRUE(b.WaitAtLeast(1));
  ASSERT_TRUE(log_.WaitFor("run, now=", 2));
  // Both were scheduled from the loop's start time and ran in one wake.
  const std::vector<std::string> lines = log_.Lines();
  const auto is_run = [](const std::string& l) { return l.starts_with("run, now="); };
  const auto first_run = std::find_if(lines.begin(), lines.end(), is_run);
  ASSERT_NE(first_run, lines.begin());
  ASSERT_NE(first_run + 1, lines.end());
  EXPECT_THAT(*(first_run - 1), ::testing::StartsWith("wake, now="));
  EXPECT_TRUE(is_run(*(first_run + 1)));
}

// Counts the times it is asked and schedules an hour ahead.
struct CountingSchedule final : Schedule {
  Time Next(const Time& t) override {
    asked.push_back(t);
    return t.Add(1h);
  }
  std::string String() const override { return "counting"; }
  std::vector<Time> asked;  // written by the loop only, read once it has stopped
};

TEST_F(CronTest, StopThenStartComputesEveryNextTimeAgain) {
  auto schedule = std::make_shared<CountingSchedule>();
  EntryPtr entry = cron_->AddJob(schedule, "hourly", [] {});
  EXPECT_TRUE(entry->Next().IsZero());  // not scheduled until a loop runs

  cron_->Start();
  cron_->Start();  // running already: no second loop
  ++started_;
  ASSERT_TRUE(log_.WaitFor("start"));
  ASSERT_TRUE(cron_->Stop()->WaitFor(kWait));
  ASSERT_TRUE(log_.WaitFor("stop"));
  const Time first_next = entry->Next();
  EXPECT_FALSE(first_next.IsZero());

  Start();
  ASSERT_TRUE(cron_->Stop()->WaitFor(kWait));
  ASSERT_TRUE(log_.WaitFor("stop", 2));
  ASSERT_EQ(schedule->asked.size(), 2u);
  EXPECT_FALSE(schedule->asked[1].Before(schedule->asked[0]));
  EXPECT_TRUE(entry->Next().Equal(schedule->asked[1].Add(1h)));
  const std::vector<std::string> lines = log_.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "start"), 2);
  started_ = 2;
}

// On a clock that stands still nothing comes due; setting it wakes the loop at once,
// whatever its timer said (here an hour of real time).
TEST_F(CronTest, SettingTheClockRunsWhatCameDue) {
  const sched::Time start = testkit::At("UTC", "2024-07-05 11:00:00.300");
  auto clock = std::make_shared<testkit::FakeClock>(start.instant());
  cron_ = New({WithLogger(log_.MakeLogger()), WithLocation(Location::UTC()), WithClock(clock)});
  EXPECT_TRUE(cron_->Now().Equal(start));
  Counter runs;
  EntryPtr noon = cron_->AddHandlerFuncSync("noon", "0 12 * * *", runs.Func());
  Start();
  ASSERT_TRUE(log_.WaitFor("schedule, now=2024-07-05T11:00:00Z, entry=1, next=2024-07-05T12:00:00Z"));

  clock->Set(testkit::At("UTC", "2024-07-05 11:59:59").instant());
  ASSERT_TRUE(log_.WaitFor("wake, now=2024-07-05T11:59:59Z"));
  EXPECT_EQ(runs.Get(), 0);
  clock->Advance(1s);
  ASSERT_TRUE(runs.WaitAtLeast(1));
  EXPECT_TRUE(noon->Prev().Equal(testkit::At("UTC", "2024-07-05 12:00:00")));
  EXPECT_TRUE(noon->Next().Equal(testkit::At("UTC", "2024-07-06 12:00:00")));
  EXPECT_EQ(runs.Get(), 1);
}

TEST_F(CronTest, StopSignalsEvenWhenNotRunning) { EXPECT_TRUE(cron_->Stop()->WaitFor(kWait)); }

TEST_F(CronTest, RunKeepsTheCallingThreadUntilStop) {
  Counter runs;
  cron_->AddFunc("@every 1s", runs.Func());
  std::thread loop([this] { cron_->Run(); });
  ++started_;
  ASSERT_TRUE(runs.WaitAtLeast(1));
  cron_->Stop();
  loop.join();
  EXPECT_TRUE(log_.WaitFor("stop"));
}

TEST_F(CronTest, UpdateReplacesScheduleNameAndTheJobThatRuns) {
  Counter old_job, new_job;
  EntryPtr entry = cron_->AddHandlerFuncSync("nightly", "@every 1h", old_job.Func());
  Start();
  entry->Update({"@every 1s", "backup", new_job.Func(), EntryID{42}});
  ASSERT_TRUE(new_job.WaitAtLeast(1));  // the new schedule took effect, not in an hour
  EXPECT_EQ(old_job.Get(), 0);
  EXPECT_EQ(entry->Name(), "backup");
  EXPECT_EQ(entry->ID(), 42);
  EXPECT_EQ(entry->Job()->Name(), "backup");
  EXPECT_TRUE(log_.WaitFor("update, now="));
}

TEST_F(CronTest, HandlerResetUpdatesTheNamedEntryOnThePool) {
  Counter replaced;
  EntryPtr entry = cron_->AddHandlerFuncSync("report", "@every 1h", [] {});
  Start();
  cron_->HandlerReset("missing", {"renamed"});
  cron_->HandlerReset("report", {"@every 1s", replaced.Func()});
  ASSERT_TRUE(replaced.WaitAtLeast(1));
  EXPECT_EQ(entry->Name(), "report");
  EXPECT_EQ(cron_->Entries().size(), 1u);
}

// A scheduler whose tasks go to a pool of its own through a submitter the test controls:
// while `refuse` holds, a hand-over fails the way `refusal` says; while `hold` holds, the
// task is kept in `held` instead, as if the pool were slow to run it. Faults of the
// pool's tasks are counted.
class FaultTest : public ::testing::Test {
 protected:
  enum class Refusal { kError, kThrow };

  FaultTest() {
    auto [pool, err] = pool::NewPool(0, {pool::WithPanicHandler([this](std::exception_ptr) { faults_.Func()(); })});
    EXPECT_FALSE(err);
    pool_ = pool;
    cron_ = New({WithLogger(log_.MakeLogger()), WithSubmitter([this](std::function<void()> task) -> Error {
                   if (refuse_.load()) {
                     if (refusal_ == Refusal::kThrow) throw std::bad_alloc();
                     return Error("refused");
                   }
                   if (hold_.load()) {
                     held_ = std::move(task);
                     return Error();
                   }
                   return pool_->Submit(std::move(task));
                 })});
  }
  ~FaultTest() override {
    refuse_ = false;
    EXPECT_TRUE(cron_->Stop()->WaitFor(kWait));
    EXPECT_FALSE(pool_->ReleaseTimeout(kWait));  // the loop's worker has ended too
  }

  EventLog log_;
  Counter faults_;
  std::atomic<bool> refuse_{false};
  Refusal refusal_ = Refusal::kError;
  std::atomic<bool> hold_{false};
  std::function<void()> held_;
  std::shared_ptr<pool::Pool> pool_;
  std::shared_ptr<Cron> cron_;
};

TEST_F(FaultTest, StartAfterALoopThatCouldNotBeHandedOverStartsOne) {
  const Refusal refusals[] = {Refusal::kError, Refusal::kThrow};
  for (size_t i = 0; i < std::size(refusals); ++i) {
    refusal_ = refusals[i];
    refuse_ = true;
    if (refusal_ == Refusal::kThrow) {
      EXPECT_THROW(cron_->Start(), std::bad_alloc);
    } else {
      cron_->Start();
    }
    refuse_ = false;
    cron_->Start();
    ASSERT_TRUE(log_.WaitFor("start", i + 1)) << i;
    ASSERT_TRUE(cron_->Stop()->WaitFor(kWait));
    ASSERT_TRUE(log_.WaitFor("stop", i + 1));
  }
}

TEST_F(FaultTest, ALoopStoppedAndStartedAgainBeforeItRanEndsAtOnce) {
  hold_ = true;
  cron_->Start();
  hold_ = false;
  ASSERT_TRUE(held_);
  ASSERT_TRUE(cron_->Stop()->WaitFor(kWait));
  cron_->Start();
  ASSERT_TRUE(log_.WaitFor("start"));

  // The first loop runs only now, behind the second: it must neither wait for the second
  // to end nor take over after it.
  std::promise<void> first_done;
  ASSERT_FALSE(pool_->Submit([&] {
    held_();
    first_done.set_value();
  }));
  EXPECT_EQ(first_done.get_future().wait_for(kWait), std::future_status::ready);
  ASSERT_TRUE(cron_->Stop()->WaitFor(kWait));
  ASSERT_TRUE(log_.WaitFor("stop"));
  const std::vector<std::string> lines = log_.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "start"), 1);
}

// Next throws while armed: the loop that asks it ends by a fault.
struct ThrowingSchedule final : Schedule {
  Time Next(const Time& t) override {
    if (armed.load()) throw std::runtime_error("schedule");
    return t.Add(1h);
  }
  std::string String() const override { return "throwing"; }
  std::atomic<bool> armed{false};
};

TEST_F(FaultTest, StartAfterALoopEndedByAFaultStartsOneAgain) {
  cron_->Start();
  ASSERT_TRUE(log_.WaitFor("start"));
  auto schedule = std::make_shared<ThrowingSchedule>();
  schedule->armed = true;
  cron_->AddJob(schedule, "throws", [] {});
  ASSERT_TRUE(faults_.WaitAtLeast(1));

  schedule->armed = false;
  cron_->Start();
  ASSERT_TRUE(log_.WaitFor("start", 2));
  ASSERT_TRUE(cron_->Stop()->WaitFor(kWait));
  EXPECT_TRUE(log_.WaitFor("stop"));
}

// Due a millisecond after the first time it is asked, then never again.
struct SoonOnceSchedule final : Schedule {
  Time Next(const Time& t) override { return asked.exchange(true) ? Time() : t.Add(1ms); }
  std::string String() const override { return "soon once"; }
  std::atomic<bool> asked{false};
};

TEST_F(FaultTest, AJobWhoseHandOverThrowsStillLetsStopSignal) {
  cron_->Start();
  ASSERT_TRUE(log_.WaitFor("start"));
  refusal_ = Refusal::kThrow;
  refuse_ = true;
  cron_->AddJob(std::make_shared<SoonOnceSchedule>(), "soon", [] {});
  ASSERT_TRUE(faults_.WaitAtLeast(1));  // the throw ended the loop
  refuse_ = false;
  EXPECT_TRUE(cron_->Stop()->WaitFor(kWait));
}

TEST(ChainTest, FirstWrapperEndsUpOutermost) {
  std::vector<std::string> trace;
  auto wrapper = [&trace](std::string tag) -> JobWrapper {
    return [&trace, tag](std::shared_ptr<Job> inner) -> std::shared_ptr<Job> {
      return std::make_shared<FuncJob>(tag, [&trace, tag, inner] {
        trace.push_back(tag);
        inner->Run();
      });
    };
  };
  auto cron = New({WithChain({wrapper("outer"), wrapper("inner")})});
  EntryPtr entry = cron->AddHandlerFuncSync("job", "@every 1h", [&trace] { trace.push_back("job"); });
  entry->WrappedJob()->Run();
  EXPECT_THAT(trace, ::testing::ElementsAre("outer", "inner", "job"));
  EXPECT_EQ(entry->Job()->Name(), "job");

  trace.clear();
  entry->Update({std::function<void()>([&trace] { trace.push_back("new"); })});
  entry->WrappedJob()->Run();
  EXPECT_THAT(trace, ::testing::ElementsAre("outer", "inner", "new"));
}

TEST(NewTest, OptionsApplyInOrder) {
  auto [berlin, err] = Location::Load("Europe/Berlin");
  ASSERT_FALSE(err);
  EXPECT_TRUE(New()->Location().IsLocal());
  EXPECT_EQ(New({WithLocation(Location::UTC()), WithLocation(berlin)})->Location(), berlin);
  auto seconds = New({WithParser(std::make_shared<Parser>(FieldSecond | kStandardOptions))});
  EXPECT_EQ(seconds->AddFunc("* * * * *", [] {}), nullptr);
  EXPECT_NE(seconds->AddFunc("30 * * * * *", [] {}), nullptr);
}

}  // namespace
}  // namespace vorq::sched
