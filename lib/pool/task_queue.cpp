#include "lib/pool/task_queue.h"

#include <algorithm>
#include <thread>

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
  puts_.fetch_add(1, std::memory_order_relaxed);
  // No wake-up call for a receiver that is not asleep: it looks again before it sleeps.
  const bool wake = receiver_asleep_;
  receiver_asleep_ = false;
  if (room_ > 0) {
    lk.unlock();
    if (wake) puts_.notify_one();
    return;
  }
  if (wake) puts_.notify_one();
  ++senders_waiting_;
  changed_.wait(lk, [&] { return taken_ >= ticket; });
  --senders_waiting_;
}

Task taskQueue::Get(bool yield_first) {
  std::unique_lock lk(mu_);
  if (count_ == 0 && yield_first) {
    // One yield, never a spin: a sender that shares this processor runs first and puts
    // the next task while we are awake, which saves its wake-up call, our sleep and a
    // context switch. With nothing else to run the yield returns at once and we sleep.
    lk.unlock();
    std::this_thread::yield();
    lk.lock();
  }
  while (count_ == 0) {
    receiver_asleep_ = true;
    const uint32_t seen = puts_.load(std::memory_order_relaxed);
    lk.unlock();
    puts_.wait(seen, std::memory_order_relaxed);
    lk.lock();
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
