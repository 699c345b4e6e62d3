// The pooled worker: a thread that takes tasks from its own task queue, runs
// them one after another and, between tasks, waits in its pool's idle queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "lib/base/error.h"
#include "lib/pool/task_queue.h"

namespace vorq::pool {

class Pool;
class worker;

// A list of workers, as the idle queues hand them out.
using workerList = std::vector<std::shared_ptr<worker>>;

// Idle stamps and expiry use the monotonic clock: a wall-clock step must not retire
// every worker at once, nor keep them forever.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// What the pool and the idle queues need of a worker.
class worker {
 public:
  virtual ~worker() = default;
  // Starts the worker's task loop; the error of a thread that could not be started.
  virtual Error run() = 0;
  // Tells the worker to end: puts the stop marker into its task queue.
  virtual void finish() = 0;
  // When the worker last became idle.
  virtual TimePoint lastUsedTime() const = 0;
  // Hands the worker one task.
  virtual void inputFunc(Task task) = 0;
};

// The room of a worker's task queue: 1 when this process may run on more than one
// processor at a time, else 0 (a hand-over). Computed once, on first use.
int workerChanCap();

class goWorker final : public worker, public std::enable_shared_from_this<goWorker> {
 public:
  goWorker(Pool* pool, int room) : pool_(pool), task_(room) {}

  Error run() override;
  void finish() override { task_.Put(nullptr); }
  TimePoint lastUsedTime() const override { return lastUsed_; }
  void inputFunc(Task task) override { task_.Put(std::move(task)); }

 private:
  friend class Pool;
  // The thread's body. It holds the pool, so a pool lives while any of its workers do.
  static void loop(std::shared_ptr<goWorker> self, std::shared_ptr<Pool> pool);

  Pool* const pool_;
  taskQueue task_;
  // Written by the worker's own thread before it enters the idle queue under the pool's
  // lock; read by the queues under that lock.
  TimePoint lastUsed_{};
};

}  // namespace vorq::pool
