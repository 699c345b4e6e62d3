#include "lib/pool/pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/pool/thread.h"
#include "testkit/base/gate.h"
#include "testkit/base/wait_for.h"

namespace vorq::pool {
namespace {

using namespace std::chrono_literals;
using testkit::Gate;
using testkit::NewGate;
using testkit::WaitFor;

// Collects what a pool reports.
class captureLogger final : public Logger {
 public:
  void Output(std::string_view message) override {
    std::lock_guard lk(mu_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

std::shared_ptr<Pool> MustPool(int size, std::vector<Option> options = {}) {
  auto [p, err] = NewPool(size, std::move(options));
  EXPECT_FALSE(err) << err.message();
  return p;
}

// Submits `n` tasks that hold their workers until the gate opens; returns once all run.
void Occupy(Pool& p, const std::shared_ptr<Gate>& gate, int n) {
  auto started = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < n; ++i) {
    ASSERT_FALSE(p.Submit([gate, started] {
      ++*started;
      gate->Wait();
    }));
  }
  ASSERT_TRUE(WaitFor([&] { return started->load() == n; }));
}

// A submit on another thread; its result arrives through the future.
std::future<Error> SubmitAsync(
    Pool& p, Task task = [] {}) {
  return std::async(std::launch::async, [&p, task = std::move(task)] { return p.Submit(task); });
}

TEST(NewPool, ValidatesItsArguments) {
  EXPECT_EQ(ErrNegativePreAlloc.message(), "can not set up a negative capacity under PreAlloc mode");
  EXPECT_EQ(ErrInvalidExpiry.message(), "invalid expiry for pool");
  struct Case {
    const char* name;
    int size;
    std::vector<Option> options;
    Error want;
  };
  const Case cases[] = {
      {"PreAlloc with a negative size", -5, {WithPreAlloc(true)}, ErrNegativePreAlloc},
      {"PreAlloc without a size", 0, {WithPreAlloc(true)}, ErrNegativePreAlloc},
      {"negative expiry", 1, {WithExpiryDuration(-1ns)}, ErrInvalidExpiry},
      {"negative expiry, purge off", 1, {WithExpiryDuration(-1ns), WithDisablePurge(true)}, Error()},
      {"PreAlloc with a size", 3, {WithPreAlloc(true)}, Error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [p, err] = NewPool(c.size, c.options);
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(p == nullptr, bool(c.want));
    if (p) p->Release();
  }
}

TEST(NewPool, FillsDefaults) {
  auto unlimited = MustPool(0);
  EXPECT_EQ(unlimited->Cap(), -1);
  EXPECT_EQ(unlimited->Free(), -1);
  EXPECT_EQ(unlimited->options().ExpiryDuration, 1s);
  EXPECT_EQ(unlimited->options().Logger, DefaultLogger());
  unlimited->Release();

  auto later_wins = MustPool(7, {WithNonblocking(true), WithOptions(Options{}), WithMaxBlockingTasks(3)});
  EXPECT_EQ(later_wins->Cap(), 7);
  EXPECT_EQ(later_wins->Free(), 7);
  EXPECT_FALSE(later_wins->options().Nonblocking);
  EXPECT_EQ(later_wins->options().MaxBlockingTasks, 3);
  later_wins->Release();
}

TEST(Pool, ReusesIdleWorkers) {
  // One worker serves every task: each submit waits for it to come back, none starts a
  // new thread.
  auto p = MustPool(1);
  std::mutex mu;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    ASSERT_FALSE(p->Submit([&] {
      std::lock_guard lk(mu);
      threads.push_back(std::this_thread::get_id());
    }));
  }
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lk(mu);
    return threads.size() == 50;
  }));
  EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 50);
  EXPECT_EQ(p->Running(), 1);
  EXPECT_FALSE(p->ReleaseTimeout(5s));
  EXPECT_EQ(p->Running(), 0);
}

TEST(Pool, NonblockingFailsAtOnceWhenFull) {
  auto p = MustPool(1, {WithNonblocking(true)});
  auto gate = NewGate();
  Occupy(*p, gate, 1);
  EXPECT_EQ(p->Submit([] {}), ErrTooManyBlocked);
  EXPECT_EQ(p->Waiting(), 0);
  gate->Open();
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, MaxBlockingTasksLimitsWaiters) {
  auto p = MustPool(1, {WithMaxBlockingTasks(1)});
  auto gate = NewGate();
  Occupy(*p, gate, 1);
  std::atomic<bool> second_ran{false};
  auto second = SubmitAsync(*p, [&] { second_ran = true; });
  ASSERT_TRUE(WaitFor([&] { return p->Waiting() == 1; }));
  EXPECT_EQ(p->Submit([] {}), ErrTooManyBlocked);
  gate->Open();
  EXPECT_FALSE(second.get());
  EXPECT_TRUE(WaitFor([&] { return second_ran.load(); }));
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, ReleaseWakesAWaitingSubmitter) {
  auto p = MustPool(1);
  auto gate = NewGate();
  Occupy(*p, gate, 1);
  std::atomic<bool> ran{false};
  auto waiting = SubmitAsync(*p, [&] { ran = true; });
  ASSERT_TRUE(WaitFor([&] { return p->Waiting() == 1; }));
  p->Release();
  EXPECT_EQ(waiting.get(), ErrPoolIsClosed);
  EXPECT_EQ(p->Submit([] {}), ErrPoolIsClosed);
  gate->Open();
  EXPECT_TRUE(WaitFor([&] { return p->Running() == 0; }));
  EXPECT_FALSE(ran.load());
}

TEST(Pool, RebootOpensAClosedPool) {
  for (bool pre_alloc : {false, true}) {
    SCOPED_TRACE(pre_alloc ? "loopQueue" : "workerStack");
    auto p = MustPool(2, {WithPreAlloc(pre_alloc)});
    ASSERT_FALSE(p->Submit([] {}));
    p->Release();
    EXPECT_TRUE(p->IsClosed());
    EXPECT_EQ(p->Submit([] {}), ErrPoolIsClosed);
    p->Reboot();
    EXPECT_FALSE(p->IsClosed());
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) ASSERT_FALSE(p->Submit([&] { ++ran; }));
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 20; }));
    // Reboot restarted the background tasks: a full release works again.
    EXPECT_FALSE(p->ReleaseTimeout(5s));
    EXPECT_EQ(p->Running(), 0);
    p->Reboot();
    p->Reboot();  // already open: nothing happens
    EXPECT_FALSE(p->ReleaseTimeout(5s));
  }
}

TEST(Pool, TuneUpByOneLetsOneWaiterIn) {
  auto p = MustPool(2);
  auto gate = NewGate();
  Occupy(*p, gate, 2);
  std::vector<std::future<Error>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(SubmitAsync(*p, [gate] { gate->Wait(); }));
  ASSERT_TRUE(WaitFor([&] { return p->Waiting() == 3; }));
  p->Tune(3);
  EXPECT_EQ(p->Cap(), 3);
  EXPECT_TRUE(WaitFor([&] { return p->Running() == 3 && p->Waiting() == 2; }));
  // The capacity holds: the other two keep waiting.
  EXPECT_FALSE(WaitFor([&] { return p->Running() > 3 || p->Waiting() < 2; }, 100ms));
  p->Tune(5);
  EXPECT_TRUE(WaitFor([&] { return p->Running() == 5 && p->Waiting() == 0; }));
  gate->Open();
  for (auto& w : waiters) EXPECT_FALSE(w.get());
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, TuneIgnoresWhatItCannotChange) {
  auto unlimited = MustPool(0);
  unlimited->Tune(10);
  EXPECT_EQ(unlimited->Cap(), -1);
  unlimited->Release();

  auto ring = MustPool(4, {WithPreAlloc(true)});
  ring->Tune(8);
  EXPECT_EQ(ring->Cap(), 4);
  ring->Release();

  auto p = MustPool(4);
  p->Tune(0);
  p->Tune(-3);
  EXPECT_EQ(p->Cap(), 4);
  p->Release();
}

TEST(Pool, TuneDownRetiresSurplusWorkersAsTheyFinish) {
  auto p = MustPool(4, {WithDisablePurge(true)});
  auto gate = NewGate();
  Occupy(*p, gate, 4);
  p->Tune(2);
  EXPECT_EQ(p->Running(), 4);  // busy workers are not interrupted
  gate->Open();
  // Each finishing worker compares the running count with the capacity before any of
  // them has left, so workers that finish together may all retire: the bound is what
  // holds, and the pool starts workers again on demand.
  EXPECT_TRUE(WaitFor([&] { return p->Running() <= 2; }));
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(p->Submit([&ran] { ran.fetch_add(1); }), Error());
  EXPECT_TRUE(WaitFor([&] { return ran.load() == 4; }));
  EXPECT_LE(p->Running(), 2);
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, ReleaseTimeoutWaitsForWorkers) {
  auto p = MustPool(2);
  auto gate = NewGate();
  Occupy(*p, gate, 1);
  EXPECT_EQ(p->ReleaseTimeout(30ms), ErrReleaseTimeout);
  EXPECT_EQ(ErrReleaseTimeout.message(), "operation timed out");
  EXPECT_EQ(p->ReleaseTimeout(5s), ErrPoolIsClosed);
  gate->Open();
  EXPECT_TRUE(WaitFor([&] { return p->Running() == 0; }));
}

TEST(Pool, IdleWorkerExpiresWithinItsWindow) {
  // Default expiry of 1 s: purge every second, stamps up to 500 ms old, so the idle
  // worker ends between about 0.5 and 2 s after it went idle. Margins are wide: a busy
  // machine delays the clock task, and an older stamp means an earlier end.
  auto p = MustPool(4);
  std::promise<std::chrono::steady_clock::time_point> idle;
  ASSERT_FALSE(p->Submit([&] { idle.set_value(std::chrono::steady_clock::now()); }));
  const auto went_idle = idle.get_future().get();
  ASSERT_TRUE(WaitFor([&] { return p->Running() == 0; }, 10s));
  const auto after = std::chrono::steady_clock::now() - went_idle;
  EXPECT_GE(after, 250ms);
  EXPECT_LE(after, 5s);
  EXPECT_FALSE(p->Submit([] {}));  // a new worker after the purge
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, DisablePurgeKeepsIdleWorkers) {
  auto p = MustPool(4, {WithDisablePurge(true), WithExpiryDuration(1ms)});
  ASSERT_FALSE(p->Submit([] {}));
  ASSERT_TRUE(WaitFor([&] { return p->Running() == 1; }));
  EXPECT_FALSE(WaitFor([&] { return p->Running() == 0; }, 100ms));
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, FaultGoesToThePanicHandler) {
  std::mutex mu;
  std::vector<std::string> faults;
  auto p = MustPool(2, {WithPanicHandler([&](std::exception_ptr e) {
                      std::lock_guard lk(mu);
                      faults.push_back(FaultText(e));
                    })});
  ASSERT_FALSE(p->Submit([] {}));
  ASSERT_TRUE(WaitFor([&] { return p->Running() == 1; }));
  ASSERT_FALSE(p->Submit([] { throw std::runtime_error("boom"); }));
  // The worker leaves the count before it reports, so wait for both.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lk(mu);
    return p->Running() == 0 && !faults.empty();
  }));
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(faults, std::vector<std::string>{"boom"});
  }
  // The pool carries on with a new or cached worker.
  std::promise<void> ran;
  ASSERT_FALSE(p->Submit([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  // Calling an empty task is a fault too.
  ASSERT_FALSE(p->Submit(nullptr));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lk(mu);
    return faults.size() == 2;
  }));
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, FaultGoesToTheLoggerWithATrace) {
  auto logger = std::make_shared<captureLogger>();
  auto p = MustPool(2, {WithLogger(logger)});
  ASSERT_FALSE(p->Submit([] { throw 42; }));
  ASSERT_FALSE(p->Submit([] { throw std::string("text fault"); }));
  ASSERT_TRUE(WaitFor([&] { return logger->lines().size() == 2 && p->Running() == 0; }));
  auto lines = logger->lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_THAT(lines[0], ::testing::StartsWith("worker exits from panic: text fault\n"));
  EXPECT_THAT(lines[1], ::testing::StartsWith("worker exits from panic: unknown fault\n"));
  for (const auto& l : lines) {
    EXPECT_THAT(l, ::testing::EndsWith("\n\n"));  // the trace's own line end, then the format's
    EXPECT_GT(l.size(), std::string("worker exits from panic: text fault\n\n").size());  // a trace
  }
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, PanicHandlerMaySubmitToAFullPool) {
  // Capacity 1 and a blocking submit: the handler's task needs the faulted worker's slot.
  auto self = std::make_shared<std::weak_ptr<Pool>>();
  auto submitted = std::make_shared<std::promise<Error>>();
  auto ran = std::make_shared<std::promise<void>>();
  auto p = MustPool(1, {WithPanicHandler([self, submitted, ran](std::exception_ptr) {
                      if (auto pool = self->lock()) submitted->set_value(pool->Submit([ran] { ran->set_value(); }));
                    })});
  *self = p;
  ASSERT_FALSE(p->Submit([] { throw std::runtime_error("task"); }));
  auto submit_result = submitted->get_future();
  const bool returned = submit_result.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(returned);
  if (returned) {
    EXPECT_FALSE(submit_result.get());
    EXPECT_EQ(ran->get_future().wait_for(20s), std::future_status::ready);
  }
  // A handler still blocked in its submit (the fault) is freed here with ErrPoolIsClosed.
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(Pool, ThrowingPanicHandlerDoesNotEndTheProcess) {
  auto p = MustPool(1, {WithPanicHandler([](std::exception_ptr) { throw std::logic_error("handler"); })});
  ASSERT_FALSE(p->Submit([] { throw std::runtime_error("task"); }));
  ASSERT_TRUE(WaitFor([&] { return p->Running() == 0; }));
  std::promise<void> ran;
  ASSERT_FALSE(p->Submit([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(p->ReleaseTimeout(5s));
}

TEST(DefaultPool, RunsTasks) {
  EXPECT_EQ(Default()->Cap(), 2147483647);
  EXPECT_EQ(Default(), Default());
  std::promise<void> ran;
  ASSERT_FALSE(Submit([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

size_t OwnStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(Thread, WorkersRunOnASmallStack) {
  auto p = MustPool(1);
  std::promise<size_t> size;
  ASSERT_FALSE(p->Submit([&] { size.set_value(OwnStackSize()); }));
  const size_t got = size.get_future().get();
  EXPECT_GE(got, kStackSize);
  // Far below glibc's 8 MiB; ThreadSanitizer adds some room of its own.
  EXPECT_LT(got, size_t{2} << 20);
  EXPECT_FALSE(p->ReleaseTimeout(5s));

  // Less than the system allows is raised to its least; a stack that cannot be had fails
  // as std::thread does. Half the address space can be had by a 32-bit program under
  // emulation; a stack whose guard page would run past the end of it never can.
  std::promise<size_t> tiny;
  Thread([&] { tiny.set_value(OwnStackSize()); }, 1).join();
  EXPECT_GE(tiny.get_future().get(), static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_THROW(Thread([] {}, std::numeric_limits<size_t>::max() - (page - 1)), std::system_error);
}

TEST(DefaultLogger, MirrorGetsEveryMessage) {
  std::vector<std::string> mirrored;
  MirrorDefaultLogger([&](std::string_view message) { mirrored.emplace_back(message); });
  DefaultLogger()->Printf("cannot run a task: %v\n", "no threads");
  MirrorDefaultLogger(nullptr);
  DefaultLogger()->Printf("not mirrored\n");
  EXPECT_EQ(mirrored, std::vector<std::string>{"cannot run a task: no threads\n"});
}

TEST(DefaultLogger, LineFormat) {
  using namespace std::chrono;
  const auto when = system_clock::time_point(seconds(1720152608) + microseconds(123456));
  const std::regex shape(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.123456 \[pool\]: hello\n$)");
  EXPECT_TRUE(std::regex_match(DefaultLogLine("hello", when), shape)) << DefaultLogLine("hello", when);
  EXPECT_TRUE(std::regex_match(DefaultLogLine("hello\n", when), shape)) << DefaultLogLine("hello\n", when);
}

}  // namespace
}  // namespace vorq::pool
