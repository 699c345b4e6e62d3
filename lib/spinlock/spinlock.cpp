/*
 * Takes the lock by swapping the word from 0 to 1 in TryLock; Lock repeats that, yielding longer
 * after each miss, and Unlock stores 0.
 */
#include "lib/spinlock/spinlock.h"

#include <thread>

namespace vorq::spinlock {

bool spinLock::TryLock() {
  // A failed swap overwrites expected with the value it saw, so each attempt starts from a fresh
  // 0.
  uint32_t expected = 0;
  return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void spinLock::Lock() {
  int backoff = 1;
  while (!TryLock()) {
    for (int i = 0; i < backoff; ++i) std::this_thread::yield();
    backoff = NextBackoff(backoff);
  }
}

void spinLock::Unlock() { word_.store(0, std::memory_order_release); }

std::unique_ptr<Locker> NewSpinLock() { return std::make_unique<spinLock>(); }

}  // namespace vorq::spinlock
