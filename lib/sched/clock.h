// Where a scheduler reads the time. The system clock by default; tests hand in a clock
// of their own and move it, so that a schedule comes due without anyone waiting for it.
#pragma once

#include <functional>
#include <memory>

#include "lib/sched/cron_time.h"

namespace vorq::sched {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant.
  virtual Time::Instant Now() const = 0;
  // Calls `moved` (from any thread) whenever the clock is set other than by the passing
  // of time, so that a waiting scheduler looks at its entries again. The system clock
  // never calls it: the scheduler measures its waits itself.
  virtual void Watch(std::function<void()> moved) = 0;
};

std::shared_ptr<Clock> SystemClock();

}  // namespace vorq::sched
