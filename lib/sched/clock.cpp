#include "lib/sched/clock.h"

#include <chrono>

namespace vorq::sched {
namespace {

class System final : public Clock {
 public:
  Time::Instant Now() const override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
  void Watch(std::function<void()>) override {}
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<System>();
  return clock;
}

}  // namespace vorq::sched
