// A counter that tasks can wait on until it is back at zero.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vorq::sched {

class WaitGroup {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    ++count_;
  }
  void Done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) zero_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable zero_;
  long count_ = 0;
};

}  // namespace vorq::sched
