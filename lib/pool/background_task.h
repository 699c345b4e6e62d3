// A pool's periodic background task (the purge and clock tasks): a thread
// that calls a tick function once per period until the tick says stop or Stop is called.
//
// Between ticks the thread sleeps on a condition variable, so an idle pool costs one
// wake-up per period and nothing more. Stop wakes it at once and joins it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "lib/base/error.h"
#include "lib/pool/thread.h"

namespace vorq::pool {

class backgroundTask {
 public:
  // Starts the thread. `done` is set to 1 when the task has ended, for whatever reason.
  // Throws std::system_error when no thread can be started.
  backgroundTask(std::chrono::nanoseconds period, std::function<bool()> tick, std::atomic<int32_t>& done);
  ~backgroundTask() { Stop(); }
  backgroundTask(const backgroundTask&) = delete;
  backgroundTask& operator=(const backgroundTask&) = delete;

  // The stop function: cancels the task and waits until its thread has ended.
  void Stop();

 private:
  void loop();

  const std::chrono::nanoseconds period_;
  const std::function<bool()> tick_;
  std::atomic<int32_t>& done_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  Thread thread_;
};

}  // namespace vorq::pool
