// The worker pool: runs background tasks on a bounded set of reusable
// worker threads.
//
// A worker that has finished a task waits in the pool's idle queue for the next one
// instead of ending; workers idle longer than Options::ExpiryDuration are retired by a
// purge task. A submitter that finds no idle worker and no room for a new one waits
// (Options::MaxBlockingTasks, Options::Nonblocking) until a worker comes back.
//
// The process has one pool that everybody uses, the default pool, reached through the
// package-level Submit:
//
//   pool::Submit([] { RunScan(); });          // error ignored, as every caller does
//
// and pools of one's own come from NewPool:
//
//   auto [p, err] = pool::NewPool(4, {pool::WithNonblocking(true)});
//   if (err) ...;
//   err = p->Submit(task);
//   p->Release();
//
// A task that throws does not take the process down: its worker catches the exception,
// gives up its place in the pool, reports the fault (Options::PanicHandler, else
// Options::Logger with "worker exits from panic: %v\n%s\n"), and ends; the pool
// carries on.
//
// Ownership: NewPool returns a shared_ptr, and every live worker thread holds one too.
// Release a pool you are done with: its idle workers and its purge and clock threads
// then end, and the memory goes with the last reference. A pool dropped unreleased
// lives on, threads and all, while any of its workers does (an idle one until the purge
// retires it; with DisablePurge, for good).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/pool/options.h"
#include "lib/pool/worker.h"
#include "lib/spinlock/spinlock.h"

namespace vorq::pool {

// The capacity of the default pool: the largest signed 32-bit number.
inline constexpr int32_t kDefaultPoolSize = 2147483647;

inline const Error ErrPoolIsClosed("this pool has been closed");
inline const Error ErrTooManyBlocked("too many tasks blocked on submit or Nonblocking is set");
inline const Error ErrInvalidExpiry("invalid expiry for pool");
inline const Error ErrNegativePreAlloc("can not set up a negative capacity under PreAlloc mode");
inline const Error ErrReleaseTimeout("operation timed out");

class workerQueue;
class workerCache;
class backgroundTask;

class Pool : public std::enable_shared_from_this<Pool> {
  struct token {};

 public:
  // Use NewPool.
  Pool(token, int32_t capacity, Options options);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Runs `task` on a worker: an idle one, a new one while Running() < Cap(), or one that
  // comes back while this call waits. When every worker is busy it first yields the
  // processor once (unless Nonblocking), so that a worker about to finish can come back
  // before a thread is started or the call sleeps. Errors: ErrPoolIsClosed (closed, also
  // while waiting), ErrTooManyBlocked (may not wait), or a thread that could not be
  // started. On an error the task is not run. An empty task counts as a task that throws.
  Error Submit(Task task);

  // Workers alive now: busy, or idle in the queue.
  int Running() const { return running_.load(); }
  // -1 when the capacity is unlimited, else Cap() - Running().
  int Free() const;
  // Submitters waiting for a worker now.
  int Waiting() const { return waiting_.load(); }
  // Most workers alive at once; -1 means no limit.
  int Cap() const { return capacity_.load(); }
  // Changes the capacity: no-op for an unlimited or PreAlloc pool or a size <= 0. Growing
  // by 1 wakes one waiting submitter, by more all of them; shrinking lets surplus
  // workers end as they finish their tasks.
  void Tune(int size);
  bool IsClosed() const { return state_.load() == kClosed; }
  // Closes the pool: submits fail, waiting submitters get ErrPoolIsClosed, the purge and
  // clock threads stop (joined here), idle workers end, busy ones end after their task.
  void Release();
  // Release, then wait until every worker thread has left its loop and reported its
  // fault, if any, and the background threads have ended. ErrPoolIsClosed when the pool was already closed (or not
  // fully started); ErrReleaseTimeout when the workers did not end in time.
  Error ReleaseTimeout(std::chrono::nanoseconds timeout);
  // Opens a closed pool again with new purge and clock threads; workers are made anew.
  void Reboot();

  const Options& options() const { return options_; }

 private:
  friend class goWorker;
  friend std::pair<std::shared_ptr<Pool>, Error> NewPool(int size, std::vector<Option> options);
  static constexpr int32_t kOpen = 0;
  static constexpr int32_t kClosed = 1;

  Error retrieveWorker(std::shared_ptr<worker>& out);
  // Starts a new worker into `out`; `lk` (held) is released, and held again only on an error.
  Error startWorker(std::unique_lock<spinlock::Locker>& lk, std::shared_ptr<worker>& out);
  // Called by a worker after each task; false means the worker must end.
  bool revertWorker(const std::shared_ptr<goWorker>& w);
  // Called by a worker thread as the last thing it does with the pool.
  void workerDone(std::shared_ptr<goWorker> w, std::exception_ptr fault, const std::string& trace);
  void reportFault(std::exception_ptr fault, const std::string& trace);

  // The purge task's tick; false ends the task.
  bool purgeStaleWorkers(workerList& scratch);
  // The clock task's tick; false ends the task.
  bool ticktock();
  // Start the background tasks; bg_mu_ held. They report their own start failures.
  void goPurge();
  void goTicktock();
  void stopBackground();

  TimePoint now() const { return TimePoint(Clock::duration(now_.load())); }

  std::atomic<int32_t> capacity_;
  // Changed only with lock_ held (so a waiter cannot miss a worker that ends), read freely.
  std::atomic<int32_t> running_{0};
  // Workers that have left the count but are still reporting their task's fault.
  std::atomic<int32_t> reporting_{0};
  std::unique_ptr<spinlock::Locker> lock_;
  std::unique_ptr<workerQueue> workers_;
  std::atomic<int32_t> state_{kOpen};
  // Bound to *lock_: submitters wait here for a worker.
  std::condition_variable_any cond_;
  std::unique_ptr<workerCache> workerCache_;
  std::atomic<int32_t> waiting_{0};
  std::atomic<int32_t> purgeDone_{0};
  std::unique_ptr<backgroundTask> stopPurge_;
  std::atomic<int32_t> ticktockDone_{0};
  std::unique_ptr<backgroundTask> stopTicktock_;
  // Clock::time_point as a count of ticks, replaced whole every 500 ms.
  std::atomic<Clock::rep> now_;
  const Options options_;
  // Serialises Release, Reboot and ReleaseTimeout over the state and the background
  // tasks' handles, so a Release racing a Reboot leaves them consistent.
  std::mutex bg_mu_;
};

// A new pool of at most `size` workers (0 or less: no limit) with the option functions
// applied in order. Gives {pool, no error} or {null, ErrInvalidExpiry /
// ErrNegativePreAlloc / an error for threads or memory that could not be had}.
std::pair<std::shared_ptr<Pool>, Error> NewPool(int size, std::vector<Option> options = {});

// The default pool: capacity kDefaultPoolSize, default options. Made on first use and
// never released or destroyed.
const std::shared_ptr<Pool>& Default();

// Submit on the default pool.
Error Submit(Task task);

}  // namespace vorq::pool
