// A bounded wait for a condition, so no test sleeps its way to synchronisation or hangs
// on a bug.
#pragma once

#include <chrono>
#include <thread>

namespace vorq::testkit {

// Polls `pred` every `pause` until it holds or `limit` has passed; its last answer.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20),
             std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace vorq::testkit
