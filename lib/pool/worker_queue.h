// A pool's idle queue: the idle workers, ordered by the time they became
// idle, so that refresh finds the expired ones with a binary search.
//
// The queues have no lock of their own: the owning pool calls every operation with its
// spin lock held.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "lib/base/error.h"
#include "lib/pool/worker.h"

namespace vorq::pool {

inline const Error errQueueIsFull("the queue is full");
inline const Error errQueueIsReleased("the queue length is zero");

class workerQueue {
 public:
  virtual ~workerQueue() = default;

  virtual int len() const = 0;
  virtual bool isEmpty() const = 0;
  // Puts an idle worker in.
  virtual Error insert(std::shared_ptr<worker> w) = 0;
  // Takes an idle worker out, or null when there is none.
  virtual std::shared_ptr<worker> detach() = 0;
  // Takes out every worker idle since `expiry` or earlier and returns them. The list is
  // reused: it is valid until the next refresh.
  virtual const workerList& refreshAt(TimePoint expiry) = 0;
  // Tells every idle worker to end and empties the queue.
  virtual void reset() = 0;

  // Every worker idle for at least `duration`.
  const workerList& refresh(std::chrono::nanoseconds duration) { return refreshAt(Clock::now() - duration); }
};

enum class queueType { stack, loop };

// The idle queue of a new pool: a loopQueue of `size` slots, or an empty workerStack.
std::unique_ptr<workerQueue> newWorkerQueue(queueType type, int size);

// The default idle queue: a list that grows, oldest idle worker first. detach hands out
// the most recently idle worker, so the oldest stay at the front where refresh takes them.
class workerStack final : public workerQueue {
 public:
  explicit workerStack(int size = 0);

  int len() const override { return static_cast<int>(items_.size()); }
  bool isEmpty() const override { return items_.empty(); }
  Error insert(std::shared_ptr<worker> w) override;
  std::shared_ptr<worker> detach() override;
  const workerList& refreshAt(TimePoint expiry) override;
  void reset() override;

  // The last index in [l, r] whose worker became idle at or before `expiry`, or l - 1.
  int binarySearch(int l, int r, TimePoint expiry) const;

 private:
  workerList items_;
  workerList expiry_;
  const workerList none_;
};

// The pre-allocated idle queue: a ring of `size` slots. head is the longest idle worker,
// tail the slot the next insert takes; isFull tells full from empty when they meet.
class loopQueue final : public workerQueue {
 public:
  explicit loopQueue(int size);

  int len() const override;
  bool isEmpty() const override { return head_ == tail_ && !isFull_; }
  Error insert(std::shared_ptr<worker> w) override;
  std::shared_ptr<worker> detach() override;
  const workerList& refreshAt(TimePoint expiry) override;
  void reset() override;

  // The slot of the last worker that became idle at or before `expiry`, or -1.
  int binarySearch(TimePoint expiry) const;

  // For tests: the ring's bookkeeping and one slot.
  int head() const { return head_; }
  int tail() const { return tail_; }
  int size() const { return size_; }
  bool isFull() const { return isFull_; }
  const std::shared_ptr<worker>& slot(int i) const { return items_[static_cast<size_t>(i)]; }

 private:
  workerList items_;
  workerList expiry_;
  const workerList none_;
  int head_ = 0;
  int tail_ = 0;
  int size_ = 0;  // 0 once reset while holding workers: a released queue
  bool isFull_ = false;
};

}  // namespace vorq::pool
