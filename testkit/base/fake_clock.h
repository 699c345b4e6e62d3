// A scheduler clock that stands still until the test sets it: schedules come due when
// the test says, not when the machine's clock gets there.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "lib/sched/clock.h"

namespace vorq::testkit {

class FakeClock final : public sched::Clock {
 public:
  explicit FakeClock(sched::Time::Instant now) : now_(now) {}

  sched::Time::Instant Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Watch(std::function<void()> moved) override {
    std::lock_guard lock(mu_);
    watchers_.push_back(std::move(moved));
  }

  // Sets the clock and tells every scheduler that watches it.
  void Set(sched::Time::Instant now) {
    std::vector<std::function<void()>> watchers;
    {
      std::lock_guard lock(mu_);
      now_ = now;
      watchers = watchers_;
    }
    for (const auto& moved : watchers) moved();
  }
  void Advance(std::chrono::nanoseconds d) { Set(Now() + d); }

 private:
  mutable std::mutex mu_;
  sched::Time::Instant now_;
  std::vector<std::function<void()>> watchers_;
};

}  // namespace vorq::testkit
