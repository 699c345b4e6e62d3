#include "lib/pool/background_task.h"

#include <algorithm>

namespace vorq::pool {

namespace {
// Far enough never to come, near enough that now + period cannot overflow.
constexpr std::chrono::nanoseconds kLongestPeriod = std::chrono::hours(24 * 365 * 100);
}  // namespace

backgroundTask::backgroundTask(std::chrono::nanoseconds period, std::function<bool()> tick, std::atomic<int32_t>& done)
    : period_(std::clamp<std::chrono::nanoseconds>(period, std::chrono::nanoseconds(1), kLongestPeriod)),
      tick_(std::move(tick)),
      done_(done),
      thread_([this] { loop(); }) {}

void backgroundTask::Stop() {
  {
    std::lock_guard lk(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void backgroundTask::loop() {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + period_;
  for (;;) {
    {
      std::unique_lock lk(mu_);
      if (cv_.wait_until(lk, next, [&] { return stopped_; })) break;
    }
    if (!tick_()) break;
    // Like a ticker, drop the ticks that a slow tick made us miss.
    const auto now = Clock::now();
    next += period_;
    if (next <= now) next = now + period_;
  }
  done_.store(1);
}

}  // namespace vorq::pool
