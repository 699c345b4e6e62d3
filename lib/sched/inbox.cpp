#include "lib/sched/inbox.h"

#include <vector>

namespace vorq::sched {

bool Inbox::anyQueued() const {
  for (const auto& queue : queues_) {
    if (!queue.empty()) return true;
  }
  return false;
}

void Inbox::Put(Message message) {
  // Index 0 is Timer, which has no queue and must not be passed in.
  std::deque<Message>& queue = queues_[message.index() - 1];
  {
    std::unique_lock lock(mu_);
    space_.wait(lock, [&] { return queue.size() < kCapacity; });
    queue.push_back(std::move(message));
  }
  arrived_.notify_one();
}

void Inbox::Wake() {
  {
    std::lock_guard lock(mu_);
    woken_ = true;
  }
  arrived_.notify_one();
}

Inbox::Message Inbox::Take(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  arrived_.wait_until(lock, deadline, [this] { return woken_ || anyQueued(); });

  // Ready sources: the index of each non-empty queue, and kQueues for the timer.
  std::vector<size_t> ready;
  for (size_t i = 0; i < kQueues; ++i) {
    if (!queues_[i].empty()) ready.push_back(i);
  }
  if (ready.empty() || woken_ || std::chrono::steady_clock::now() >= deadline) ready.push_back(kQueues);
  const size_t pick = ready[std::uniform_int_distribution<size_t>(0, ready.size() - 1)(random_)];
  if (pick == kQueues) {
    woken_ = false;
    return Timer{};
  }

  Message message = std::move(queues_[pick].front());
  queues_[pick].pop_front();
  lock.unlock();
  space_.notify_all();
  return message;
}

}  // namespace vorq::sched
