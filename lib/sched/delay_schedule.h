// Schedules of "@every <duration>" and "@once <duration>".
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "lib/sched/schedule.h"

namespace vorq::sched {

// Every Delay, counted from the time asked about with its fraction of a second dropped.
struct ConstantDelaySchedule final : Schedule {
  explicit ConstantDelaySchedule(std::chrono::nanoseconds delay) : Delay(delay) {}
  Time Next(const Time& t) override;
  std::string String() const override;

  std::chrono::nanoseconds Delay;
};

// Once, Delay after the first time asked about; every later call gives its argument
// back, which tells the runner that the entry has ended.
struct OnceDelaySchedule final : Schedule {
  explicit OnceDelaySchedule(std::chrono::nanoseconds delay) : Delay(delay) {}
  Time Next(const Time& t) override;
  std::string String() const override;

  std::chrono::nanoseconds Delay;

 private:
  std::atomic<bool> done_{false};
};

// The schedules the parser builds: below one second becomes one second, and the fraction
// of a second is cut off (1.9s gives 1s).
std::shared_ptr<ConstantDelaySchedule> Every(std::chrono::nanoseconds duration);
std::shared_ptr<OnceDelaySchedule> Once(std::chrono::nanoseconds duration);

}  // namespace vorq::sched
