// At most one request's log lines a second for each user of the control port, so that no
// local user can fill the log, and push older lines out of it, by sending requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vorq::http {

class LogLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogLimit(std::function<Clock::time_point()> now = Clock::now);

  // Whether the lines of a request from `user` (a uid, or -1 when the owner cannot be
  // found) may be written now. A user's first request opens a second in which that
  // user's further requests write nothing and are counted. Once the second is over, the
  // next call, for any user, first writes one warning line saying how many were left out.
  bool Admit(int64_t user);

 private:
  struct Window {
    Clock::time_point start;
    uint64_t left_out = 0;
  };

  const std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::map<int64_t, Window> windows_;  // only users heard within the last second
};

}  // namespace vorq::http
