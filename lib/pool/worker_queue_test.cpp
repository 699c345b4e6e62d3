#include "lib/pool/worker_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace vorq::pool {
namespace {

using std::chrono::seconds;

// A worker that only has an idle stamp and counts its stop markers.
class fakeWorker final : public worker {
 public:
  explicit fakeWorker(TimePoint t) : t_(t) {}
  Error run() override { return {}; }
  void finish() override { ++finished; }
  TimePoint lastUsedTime() const override { return t_; }
  void inputFunc(Task) override {}
  int finished = 0;

 private:
  TimePoint t_;
};

// Stamps and expiries are all offsets from this one instant, so the results do not depend on how
// long the tests take.
const TimePoint kT0 = Clock::now();
TimePoint At(int s) { return kT0 + seconds(s); }

std::shared_ptr<fakeWorker> W(int s) { return std::make_shared<fakeWorker>(At(s)); }

// Idle stamps of the workers in `list`, in list order.
std::vector<int> Stamps(const workerList& list) {
  std::vector<int> out;
  for (const auto& w : list) {
    out.push_back(static_cast<int>(std::chrono::duration_cast<seconds>(w->lastUsedTime() - kT0).count()));
  }
  return out;
}

TEST(WorkerStack, DetachGivesTheMostRecentlyIdleWorker) {
  workerStack q;
  EXPECT_EQ(q.detach(), nullptr);
  auto a = W(1), b = W(2);
  // An Error tests true when it carries a failure, so ASSERT_FALSE means the insert succeeded.
  ASSERT_FALSE(q.insert(a));
  ASSERT_FALSE(q.insert(b));
  EXPECT_EQ(q.len(), 2);
  EXPECT_EQ(q.detach(), b);
  EXPECT_EQ(q.detach(), a);
  EXPECT_TRUE(q.isEmpty());
  EXPECT_EQ(q.detach(), nullptr);
}

TEST(WorkerStack, RefreshTakesTheExpiredPrefix) {
  struct Case {
    const char* name;
    int expiry;
    std::vector<int> taken;
    std::vector<int> left;
  };
  const Case cases[] = {
      {"none expired", 0, {}, {1, 2, 3, 4, 5}}, {"stamp equal to expiry counts", 1, {1}, {2, 3, 4, 5}},
      {"middle", 3, {1, 2, 3}, {4, 5}},         {"between stamps", 4, {1, 2, 3, 4}, {5}},
      {"all expired", 9, {1, 2, 3, 4, 5}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workerStack q;
    for (int s = 1; s <= 5; ++s) ASSERT_FALSE(q.insert(W(s)));
    EXPECT_EQ(Stamps(q.refreshAt(At(c.expiry))), c.taken);
    std::vector<int> left;
    while (auto w = q.detach()) left.insert(left.begin(), static_cast<int>((w->lastUsedTime() - kT0) / seconds(1)));
    EXPECT_EQ(left, c.left);
  }
  workerStack empty;
  EXPECT_TRUE(empty.refreshAt(At(100)).empty());
}

// Fills `q` with two workers and resets it: each gets exactly one stop marker.
void ExpectResetFinishesEveryWorker(workerQueue& q) {
  auto a = W(1), b = W(2);
  ASSERT_FALSE(q.insert(a));
  ASSERT_FALSE(q.insert(b));
  q.reset();
  EXPECT_EQ(a->finished, 1);
  EXPECT_EQ(b->finished, 1);
  EXPECT_TRUE(q.isEmpty());
  EXPECT_EQ(q.detach(), nullptr);
}

TEST(WorkerStack, ResetFinishesEveryWorker) {
  workerStack q;
  ExpectResetFinishesEveryWorker(q);
  EXPECT_FALSE(q.insert(W(3)));  // a stack stays usable
}

TEST(LoopQueue, FullRingRefusesAndDetachMakesRoom) {
  loopQueue q(3);
  for (int s = 1; s <= 3; ++s) ASSERT_FALSE(q.insert(W(s)));
  EXPECT_TRUE(q.isFull());
  EXPECT_EQ(q.len(), 3);
  EXPECT_EQ(q.insert(W(4)), errQueueIsFull);
  EXPECT_EQ(q.insert(W(4)).message(), "the queue is full");
  auto first = q.detach();
  EXPECT_EQ(Stamps({first}), std::vector<int>{1});  // oldest first
  EXPECT_FALSE(q.isFull());
  // The new worker takes slot 0, which the detach freed. Head and tail then meet at slot 1 and the
  // ring is full again.
  EXPECT_FALSE(q.insert(W(4)));
  EXPECT_TRUE(q.isFull());
}

TEST(LoopQueue, RefreshOfAWrappedRun) {
  // Walk head and tail to slot 3, then fill slots 3, 0, 1: head 3, tail 2.
  loopQueue q(4);
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(q.insert(W(0)));
  for (int i = 0; i < 3; ++i) ASSERT_NE(q.detach(), nullptr);
  ASSERT_EQ(q.head(), 3);
  ASSERT_FALSE(q.insert(W(1)));  // slot 3
  ASSERT_FALSE(q.insert(W(2)));  // slot 0
  ASSERT_FALSE(q.insert(W(4)));  // slot 1
  ASSERT_EQ(q.head(), 3);
  ASSERT_EQ(q.tail(), 2);
  ASSERT_EQ(q.len(), 3);

  EXPECT_EQ(q.binarySearch(At(0)), -1);  // nothing that old
  // In idle order the stamps 1, 2, 4 sit in slots 3, 0, 1. The last one at or before 3 is stamp 2,
  // so the answer is slot 0: a position in the ring, not a rank by age.
  EXPECT_EQ(q.binarySearch(At(3)), 0);

  // Slots 3 and 0 expired: slot 0's worker comes first, then slot 3's.
  EXPECT_EQ(Stamps(q.refreshAt(At(3))), (std::vector<int>{2, 1}));
  // Head moves past the two workers taken, from 3 over the end of the ring: (3 + 2) mod 4 = 1. The
  // slots they left must be null, or the ring would keep a reference to workers it has given up.
  EXPECT_EQ(q.head(), 1);
  EXPECT_EQ(q.len(), 1);
  EXPECT_EQ(q.slot(3), nullptr);
  EXPECT_EQ(q.slot(0), nullptr);
  EXPECT_EQ(Stamps({q.detach()}), std::vector<int>{4});
}

TEST(LoopQueue, RefreshOfAFullRingClearsFull) {
  loopQueue q(3);
  for (int s = 1; s <= 3; ++s) q.insert(W(s));
  // A refresh that takes nobody must leave the full flag set, since head and tail still meet.
  EXPECT_TRUE(q.refreshAt(At(0)).empty());
  EXPECT_TRUE(q.isFull());
  // This expired run does not wrap, so the list comes back oldest first, unlike the wrapped run
  // above.
  EXPECT_EQ(Stamps(q.refreshAt(At(2))), (std::vector<int>{1, 2}));
  EXPECT_FALSE(q.isFull());
  EXPECT_EQ(q.len(), 1);
  // Every worker expired: the ring is empty, and takes three again.
  EXPECT_EQ(Stamps(q.refreshAt(At(9))), std::vector<int>{3});
  // Head and tail meet again, just as in a full ring. Only the cleared flag makes this read as
  // empty.
  EXPECT_TRUE(q.isEmpty());
  for (int s = 5; s <= 7; ++s) EXPECT_FALSE(q.insert(W(s)));
  EXPECT_EQ(Stamps({q.detach()}), std::vector<int>{5});
}

TEST(LoopQueue, ResetReleasesTheRing) {
  loopQueue empty(2);
  empty.reset();  // nothing held: the ring stays usable
  EXPECT_EQ(empty.size(), 2);
  EXPECT_FALSE(empty.insert(W(1)));

  loopQueue q(2);
  ExpectResetFinishesEveryWorker(q);
  EXPECT_EQ(q.size(), 0);
  // A released ring has size 0: a refresh must still return an empty list, and an insert gets its
  // own error rather than the one for a full queue.
  EXPECT_TRUE(q.refreshAt(At(9)).empty());
  EXPECT_EQ(q.insert(W(3)), errQueueIsReleased);
  EXPECT_EQ(q.insert(W(3)).message(), "the queue length is zero");
}

TEST(WorkerQueue, NewWorkerQueueMakesTheKindAsked) {
  // The temporary queue lives until the end of the statement, so the cast looks at a live object.
  EXPECT_NE(dynamic_cast<workerStack*>(newWorkerQueue(queueType::stack, 5).get()), nullptr);
  auto ring = newWorkerQueue(queueType::loop, 5);
  auto* lq = dynamic_cast<loopQueue*>(ring.get());
  ASSERT_NE(lq, nullptr);
  EXPECT_EQ(lq->size(), 5);
}

}  // namespace
}  // namespace vorq::pool
