// A gate that holds tasks busy until the test opens it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vorq::testkit {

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

}  // namespace vorq::testkit
