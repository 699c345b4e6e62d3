/*
 * Both full-queue and empty-queue waiters sleep on changed_, so every change wakes them all;
 * waking just one could pick a thread that still cannot go on.
 */
#include "lib/svcman/error_queue.h"

#include <algorithm>

namespace vorq::svcman {

// A capacity of 0 becomes 1, since Push could otherwise never proceed.
ErrorQueue::ErrorQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

void ErrorQueue::Push(Error err) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return items_.size() < capacity_; });
  items_.push_back(std::move(err));
  changed_.notify_all();
}

Error ErrorQueue::Pop() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return !items_.empty(); });
  Error err = std::move(items_.front());
  items_.pop_front();
  changed_.notify_all();
  return err;
}

size_t ErrorQueue::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

}  // namespace vorq::svcman
