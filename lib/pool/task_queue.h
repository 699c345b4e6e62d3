// A worker's task queue: a small bounded blocking queue of tasks.
//
// With room N > 0 a Put waits only while N tasks are queued. With room 0 it is a
// hand-over: Put places the task and waits until the receiver has taken it. An empty
// function is the stop marker that ends a worker's loop.
#pragma once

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

  void Put(Task task);
  // Waits for the next task (or the stop marker) and takes it.
  Task Get();

  int room() const { return room_; }

 private:
  const int room_;
  std::mutex mu_;
  std::condition_variable not_empty_;  // the receiver waits here
  std::condition_variable changed_;    // senders wait for room, or for their hand-over
  std::vector<Task> ring_;             // max(room, 1) slots
  size_t head_ = 0;
  size_t count_ = 0;
  uint64_t taken_ = 0;   // tasks taken so far
  uint64_t placed_ = 0;  // tasks placed so far
  int receivers_waiting_ = 0;
  int senders_waiting_ = 0;
};

}  // namespace vorq::pool
