// Many submitters against Tune, Release and Reboot racing each other: every accepted
// task runs exactly once, no refused task runs, the capacity is never exceeded, and
// nothing deadlocks (every wait is bounded, and CTest bounds the whole run).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "lib/pool/pool.h"
#include "testkit/base/wait_for.h"

namespace vorq::pool {
namespace {

using namespace std::chrono_literals;
using testkit::WaitFor;

constexpr int kSubmitters = 6;
constexpr int kMaxTasksEach = 100000;
// Submitters go on until the pool has been closed and opened this often.
constexpr int kCycles = 200;
constexpr int kMaxCap = 8;

void Stress(std::vector<Option> options) {
  auto [p, err] = NewPool(4, std::move(options));
  ASSERT_FALSE(err);

  constexpr int kTotal = kSubmitters * kMaxTasksEach;
  std::vector<std::atomic<int>> runs(kTotal);
  std::vector<char> accepted(kTotal, 0);  // each slot written by one submitter only
  std::atomic<int> busy{0}, max_busy{0}, accepted_count{0}, ran_count{0};
  std::atomic<bool> stop_chaos{false};
  std::atomic<int> cycles{0};
  std::atomic<int> submitters_done{0};

  auto task_for = [&](int id) {
    return [&, id] {
      const int now = ++busy;
      int seen = max_busy.load();
      while (now > seen && !max_busy.compare_exchange_weak(seen, now)) {
      }
      runs[static_cast<size_t>(id)].fetch_add(1);
      if (id % 97 == 0) std::this_thread::yield();
      --busy;
      ++ran_count;
    };
  };

  std::vector<std::thread> threads;
  for (int s = 0; s < kSubmitters; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 0; i < kMaxTasksEach && cycles.load() < kCycles; ++i) {
        const int id = s * kMaxTasksEach + i;
        if (!p->Submit(task_for(id))) {
          accepted[static_cast<size_t>(id)] = 1;
          ++accepted_count;
        } else {
          std::this_thread::sleep_for(50us);  // closed: let the chaos thread open it
        }
      }
      ++submitters_done;
    });
  }
  threads.emplace_back([&] {  // capacity changes
    std::mt19937 rng(1);
    while (!stop_chaos) {
      p->Tune(1 + static_cast<int>(rng() % kMaxCap));
      std::this_thread::sleep_for(200us);
    }
  });
  threads.emplace_back([&] {  // close and open
    while (!stop_chaos) {
      p->Release();
      std::this_thread::sleep_for(100us);
      p->Reboot();
      ++cycles;
      std::this_thread::sleep_for(3ms);
    }
  });

  const bool finished = WaitFor([&] { return submitters_done.load() == kSubmitters; }, 120s);
  stop_chaos = true;
  if (!finished) {
    // A deadlock: say so and leave without joining blocked threads.
    ADD_FAILURE() << "submitters did not finish: " << submitters_done.load() << " of " << kSubmitters;
    std::_Exit(1);
  }
  for (auto& t : threads) t.join();
  p->Reboot();  // whatever state the chaos left it in, open

  ASSERT_TRUE(WaitFor([&] { return ran_count.load() == accepted_count.load(); }, 60s))
      << ran_count.load() << " ran of " << accepted_count.load() << " accepted";
  int lost = 0, doubled = 0, unwanted = 0;
  for (int id = 0; id < kTotal; ++id) {
    const int n = runs[static_cast<size_t>(id)].load();
    if (accepted[static_cast<size_t>(id)]) {
      lost += n == 0;
      doubled += n > 1;
    } else {
      unwanted += n != 0;
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(unwanted, 0);
  EXPECT_GT(accepted_count.load(), 0);
  EXPECT_GE(cycles.load(), 1);
  std::printf("%d tasks accepted over %d close-and-open cycles, at most %d at once\n", accepted_count.load(),
              cycles.load(), max_busy.load());
  EXPECT_LE(max_busy.load(), kMaxCap);
  EXPECT_FALSE(p->ReleaseTimeout(20s));
  EXPECT_EQ(p->Running(), 0);
  EXPECT_EQ(p->Waiting(), 0);
}

TEST(PoolStress, WorkerStack) { Stress({}); }
TEST(PoolStress, LoopQueue) { Stress({WithPreAlloc(true)}); }
TEST(PoolStress, BlockingLimit) { Stress({WithMaxBlockingTasks(2), WithExpiryDuration(5ms)}); }

}  // namespace
}  // namespace vorq::pool
