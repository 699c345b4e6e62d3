// A schedule answers one question: given a time, when is the next activation?
#pragma once

#include <string>

#include "lib/sched/cron_time.h"

namespace vorq::sched {

class Schedule {
 public:
  virtual ~Schedule() = default;
  // The next activation strictly after `t`, in t's zone. The zero time means there is
  // none; `t` itself back means the schedule has ended and its entry should go.
  virtual Time Next(const Time& t) = 0;
  // How the schedule shows in log lines.
  virtual std::string String() const = 0;
};

}  // namespace vorq::sched
