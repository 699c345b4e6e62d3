// Helpers of the pool's tests: a gate that holds tasks busy, and a bounded wait for a
// condition, so no test sleeps its way to synchronisation or hangs on a bug.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vorq::pool::testing {

// Tasks Wait until the test Opens the gate. Waits are bounded: a failing test that never
// opens it does not leave workers blocked forever.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lk(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(60), [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Shared so a task that outlives a failed test still finds its gate.
inline std::shared_ptr<Gate> NewGate() { return std::make_shared<Gate>(); }

// Polls `pred` until it holds or `limit` has passed; its last answer.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vorq::pool::testing
