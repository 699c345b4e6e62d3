/*
 * Keeps idle workers in a vector ordered by idle stamp, and builds either kind of idle queue.
 * insert and detach both work at the back, so the order holds only if workers are inserted with
 * stamps that never decrease. refreshAt depends on that order to cut off the expired front part.
 */
#include "lib/pool/worker_queue.h"

namespace vorq::pool {

workerStack::workerStack(int size) { items_.reserve(static_cast<size_t>(size > 0 ? size : 0)); }

Error workerStack::insert(std::shared_ptr<worker> w) {
  items_.push_back(std::move(w));
  return {};
}

std::shared_ptr<worker> workerStack::detach() {
  if (items_.empty()) return nullptr;
  std::shared_ptr<worker> w = std::move(items_.back());
  items_.pop_back();
  return w;
}

const workerList& workerStack::refreshAt(TimePoint expiry) {
  const int n = len();
  if (n == 0) return none_;
  const int index = binarySearch(0, n - 1, expiry);
  expiry_.clear();
  if (index == -1) return expiry_;
  const auto cut = items_.begin() + index + 1;
  expiry_.assign(std::make_move_iterator(items_.begin()), std::make_move_iterator(cut));
  // The younger workers move to the front; erase clears the freed slots at the end.
  items_.erase(items_.begin(), cut);
  return expiry_;
}

// With stamps 1 to 5 and expiry 3, index 2 matches and l becomes 3; index 3 is too young and r
// becomes 2, the result.
int workerStack::binarySearch(int l, int r, TimePoint expiry) const {
  while (l <= r) {
    const int mid = l + ((r - l) >> 1);
    if (expiry < items_[static_cast<size_t>(mid)]->lastUsedTime()) {
      r = mid - 1;
    } else {
      l = mid + 1;
    }
  }
  return r;
}

void workerStack::reset() {
  for (auto& w : items_) {
    w->finish();
    w.reset();
  }
  items_.clear();
}

std::unique_ptr<workerQueue> newWorkerQueue(queueType type, int size) {
  if (type == queueType::loop) return std::make_unique<loopQueue>(size);
  return std::make_unique<workerStack>();
}

}  // namespace vorq::pool
