// The spin lock that guards a worker pool's idle queue.
//
// One 32-bit word, 0 free and 1 held. Lock retries a compare-and-swap and yields the
// processor between attempts, 1, 2, 4, 8, 16, 16 ... times, so a waiter never sleeps but
// leaves the core to whoever holds the lock. It is not fair and has no owner: any thread
// may unlock it. Hold it only for a few instructions; anything longer wants a mutex.
//
// The word is touched only with acquire/release atomics, so ThreadSanitizer sees the
// happens-before edge from Unlock to the next Lock like it does for a mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vorq::spinlock {

// A plain lock: what NewSpinLock hands out. lock/unlock make it a BasicLockable, so
// std::unique_lock and std::condition_variable_any take it as they take a mutex.
class Locker {
 public:
  virtual ~Locker() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

  void lock() { Lock(); }
  void unlock() { Unlock(); }
};

class spinLock final : public Locker {
 public:
  spinLock() = default;
  spinLock(const spinLock&) = delete;
  spinLock& operator=(const spinLock&) = delete;

  void Lock() override;
  void Unlock() override;
  // One attempt, no waiting: true when the lock was free and is now held.
  bool TryLock();

 private:
  std::atomic<uint32_t> word_{0};
};

// The longest run of yields between two attempts of Lock.
inline constexpr int kMaxBackoff = 16;
// The yields after the next failed attempt, given those after this one: 1, 2, 4, 8, 16, 16 ...
constexpr int NextBackoff(int backoff) { return backoff < kMaxBackoff ? backoff << 1 : backoff; }

// A new, free spin lock.
std::unique_ptr<Locker> NewSpinLock();

}  // namespace vorq::spinlock
