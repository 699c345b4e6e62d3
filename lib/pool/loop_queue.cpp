/*
 * Keeps idle workers in a fixed ring, oldest at head_, next insertion at tail_. Both ends move
 * modulo size_; since they also meet when the ring is full, isFull_ tells that state from empty.
 * Workers must be inserted in order of lastUsedTime, because refreshAt finds the expired run by
 * binary search. No method here takes a lock.
 */
#include "lib/pool/worker_queue.h"

namespace vorq::pool {

loopQueue::loopQueue(int size) : items_(static_cast<size_t>(size > 0 ? size : 0)), size_(size > 0 ? size : 0) {}

int loopQueue::len() const {
  if (size_ == 0 || isEmpty()) return 0;
  if (isFull_) return size_;
  return tail_ > head_ ? tail_ - head_ : size_ - head_ + tail_;
}

Error loopQueue::insert(std::shared_ptr<worker> w) {
  if (size_ == 0) return errQueueIsReleased;
  if (isFull_) return errQueueIsFull;
  items_[static_cast<size_t>(tail_)] = std::move(w);
  tail_ = (tail_ + 1) % size_;
  if (tail_ == head_) isFull_ = true;
  return {};
}

std::shared_ptr<worker> loopQueue::detach() {
  if (isEmpty()) return nullptr;
  std::shared_ptr<worker> w = std::move(items_[static_cast<size_t>(head_)]);
  items_[static_cast<size_t>(head_)] = nullptr;
  head_ = (head_ + 1) % size_;
  isFull_ = false;
  return w;
}

const workerList& loopQueue::refreshAt(TimePoint expiry) {
  const int index = binarySearch(expiry);
  if (index == -1) return none_;
  expiry_.clear();
  auto take = [&](int from, int to) {  // slots from..to, both included
    for (int i = from; i <= to; ++i) {
      expiry_.push_back(std::move(items_[static_cast<size_t>(i)]));
      items_[static_cast<size_t>(i)] = nullptr;
    }
  };
  if (head_ <= index) {
    take(head_, index);
  } else {
    // The expired run wraps: slots 0..index first, then head..size-1.
    take(0, index);
    take(head_, size_ - 1);
  }
  head_ = (index + 1) % size_;
  // When all workers have expired, head_ lands on tail_; a flag left set would make the empty ring
  // look full.
  if (!expiry_.empty()) isFull_ = false;
  return expiry_;
}

// Gives the slot of the last worker used no later than expiry, or -1. l and r count from head_:
// with 4 slots, head_ 2, tail_ 1, times 10, 20, 30 and expiry 20, r starts at 2 and ends at 1, and
// (1 + 2 + 4) % 4 is slot 3.
int loopQueue::binarySearch(TimePoint expiry) const {
  if (isEmpty() || expiry < items_[static_cast<size_t>(head_)]->lastUsedTime()) return -1;
  const int n = static_cast<int>(items_.size());
  int l = 0;
  int r = (tail_ - 1 - head_ + n) % n;
  while (l <= r) {
    const int mid = l + ((r - l) >> 1);
    const int slot = (mid + head_ + n) % n;
    if (expiry < items_[static_cast<size_t>(slot)]->lastUsedTime()) {
      r = mid - 1;
    } else {
      l = mid + 1;
    }
  }
  return (r + head_ + n) % n;
}

void loopQueue::reset() {
  if (isEmpty()) return;
  while (auto w = detach()) w->finish();
  items_.clear();
  items_.shrink_to_fit();
  size_ = 0;
  head_ = 0;
  tail_ = 0;
}

}  // namespace vorq::pool
