#include "lib/spinlock/spinlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vorq::spinlock {
namespace {

TEST(SpinLock, FreeLockIsTakenAtTheFirstAttempt) {
  spinLock l;
  EXPECT_TRUE(l.TryLock());
  EXPECT_FALSE(l.TryLock());  // held now
  l.Unlock();
  EXPECT_TRUE(l.TryLock());
  l.Unlock();
}

TEST(SpinLock, UnlockByAnotherThreadFreesIt) {
  auto l = NewSpinLock();
  l->Lock();
  std::thread([&] { l->Unlock(); }).join();
  auto* raw = static_cast<spinLock*>(l.get());
  EXPECT_TRUE(raw->TryLock());
  raw->Unlock();
}

TEST(SpinLock, BackoffDoublesUpTo16) {
  std::vector<int> seen;
  int b = 1;
  for (int i = 0; i < 8; ++i) {
    seen.push_back(b);
    b = NextBackoff(b);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 8, 16, 16, 16, 16}));
}

TEST(SpinLock, LockWaitsForTheHolder) {
  spinLock l;
  l.Lock();
  std::atomic<bool> got{false};
  std::thread t([&] {
    l.Lock();
    got = true;
    l.Unlock();
  });
  // Without the unlock the other thread can never get in.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_FALSE(got.load());
  l.Unlock();
  t.join();
  EXPECT_TRUE(got.load());
}

// Mutual exclusion: a plain (non-atomic) counter stays exact, and under TSan the
// acquire/release of the lock word is the only edge that orders the increments.
TEST(SpinLock, GuardsPlainData) {
  auto l = NewSpinLock();
  long counter = 0;
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard g(*l);
        ++counter;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, long(kThreads) * kRounds);
}

}  // namespace
}  // namespace vorq::spinlock
