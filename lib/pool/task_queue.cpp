#include "lib/pool/task_queue.h"

#include <algorithm>

namespace vorq::pool {

taskQueue::taskQueue(int room) : room_(std::max(room, 0)), ring_(static_cast<size_t>(std::max(room, 1))) {}

void taskQueue::Put(Task task) {
  std::unique_lock lk(mu_);
  const size_t limit = ring_.size();  // a hand-over still parks its task in the one slot
  if (count_ >= limit) {
    ++senders_waiting_;
    changed_.wait(lk, [&] { return count_ < limit; });
    --senders_waiting_;
  }
  ring_[(head_ + count_) % ring_.size()] = std::move(task);
  ++count_;
  const uint64_t ticket = ++placed_;
  // Skip the wake-up call when the receiver is busy: it looks again before it sleeps.
  const bool wake = receivers_waiting_ > 0;
  if (room_ > 0) {
    // Wake after unlocking, or the receiver wakes only to block on the mutex. The
    // queue outlives this call: the caller holds its worker.
    lk.unlock();
    if (wake) not_empty_.notify_one();
    return;
  }
  if (wake) not_empty_.notify_one();
  ++senders_waiting_;
  changed_.wait(lk, [&] { return taken_ >= ticket; });
  --senders_waiting_;
}

Task taskQueue::Get() {
  std::unique_lock lk(mu_);
  if (count_ == 0) {
    ++receivers_waiting_;
    not_empty_.wait(lk, [&] { return count_ > 0; });
    --receivers_waiting_;
  }
  Task task = std::move(ring_[head_]);
  ring_[head_] = nullptr;
  head_ = (head_ + 1) % ring_.size();
  --count_;
  ++taken_;
  if (senders_waiting_ > 0) changed_.notify_all();
  return task;
}

}  // namespace vorq::pool
