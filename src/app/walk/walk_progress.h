// What a scan's walks have met so far, and a line now and then while they go on: at idle
// priority the walk of a large disk can take hours, and its log should show it moving.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vorq::app {

struct WalkCounts {
  uint64_t directories = 0;   // listed, roots included
  uint64_t entries = 0;       // in those listings
  uint64_t mount_points = 0;  // passed over unopened
};

class WalkProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kEvery{60};

  // Says the counts every kEvery from now on, as `now` tells the time.
  explicit WalkProgress(Clock now = std::chrono::steady_clock::now);

  // A directory was listed with `entries` entries; one info line with the counts so far
  // when the time for it has come.
  void Listed(size_t entries);
  void PassedOver(size_t mount_points) { counts_.mount_points += mount_points; }
  const WalkCounts& counts() const { return counts_; }

 private:
  Clock now_;
  std::chrono::steady_clock::time_point next_;
  WalkCounts counts_;
};

}  // namespace vorq::app
