// A worker's task queue: a small bounded blocking queue of tasks.
//
// With room N > 0 a Put waits only while N tasks are queued. With room 0 it is a
// hand-over: Put places the task and waits until the receiver has taken it. An empty
// function is the stop marker that ends a worker's loop.
//
// The receiver sleeps on an atomic word (std::atomic wait) rather than a condition
// variable: waking from pthread_cond_wait leaves the mutex marked contended, so every
// task would pay one more futex call on the unlock after it. Senders that wait (a full
// queue, a hand-over) are rare and use a condition variable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vorq::pool {

using Task = std::function<void()>;

class taskQueue {
 public:
  explicit taskQueue(int room);
  taskQueue(const taskQueue&) = delete;
  taskQueue& operator=(const taskQueue&) = delete;

  // The queue must outlive the call, also after the receiver has the task: a caller
  // holds the worker that owns it.
  void Put(Task task);
  // Waits, asleep, for the next task (or the stop marker) and takes it. With
  // `yield_first`, an empty queue first gives the processor away once, so that a sender
  // waiting for this processor can put the next task before the receiver sleeps. One
  // receiver: only the owning worker calls Get.
  Task Get(bool yield_first = false);

  int room() const { return room_; }

 private:
  const int room_;
  std::mutex mu_;
  std::condition_variable changed_;  // senders wait for room, or for their hand-over
  std::vector<Task> ring_;           // max(room, 1) slots
  size_t head_ = 0;
  size_t count_ = 0;
  uint64_t taken_ = 0;   // tasks taken so far
  uint64_t placed_ = 0;  // tasks placed so far
  int senders_waiting_ = 0;
  bool receiver_asleep_ = false;
  // Bumped under mu_ by every Put; the receiver waits on it while it still has the value
  // it read under mu_, so a Put between its look and its sleep is never missed.
  std::atomic<uint32_t> puts_{0};
};

}  // namespace vorq::pool
