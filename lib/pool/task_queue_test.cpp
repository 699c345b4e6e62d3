#include "lib/pool/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testkit/base/wait_for.h"

namespace vorq::pool {
namespace {

TEST(TaskQueue, RoomOneTakesATaskWithoutAReceiver) {
  taskQueue q(1);
  int ran = 0;
  q.Put([&] { ++ran; });  // returns at once: there is room
  Task t = q.Get();
  ASSERT_TRUE(t);
  t();
  EXPECT_EQ(ran, 1);
  q.Put(nullptr);
  EXPECT_FALSE(q.Get());  // the stop marker comes out as it went in
}

TEST(TaskQueue, RoomOneMakesTheSecondPutWait) {
  taskQueue q(1);
  q.Put([] {});
  std::atomic<bool> second_in{false};
  std::thread sender([&] {
    q.Put(nullptr);
    second_in = true;
  });
  // The slot is taken: the sender cannot have finished before a Get frees it.
  EXPECT_FALSE(testkit::WaitFor([&] { return second_in.load(); }, std::chrono::milliseconds(50)));
  EXPECT_TRUE(q.Get());
  EXPECT_FALSE(q.Get());
  sender.join();
  EXPECT_TRUE(second_in.load());
}

TEST(TaskQueue, RoomZeroIsAHandOver) {
  taskQueue q(0);
  std::atomic<bool> put_returned{false};
  std::thread sender([&] {
    q.Put([] {});
    put_returned = true;
  });
  // No receiver yet: Put must still be waiting.
  EXPECT_FALSE(testkit::WaitFor([&] { return put_returned.load(); }, std::chrono::milliseconds(50)));
  EXPECT_TRUE(q.Get());
  sender.join();
  EXPECT_TRUE(put_returned.load());
}

TEST(TaskQueue, GetWaitsForAPut) {
  for (int room : {0, 1}) {
    for (bool yield_first : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "room " << room << ", yield_first " << yield_first);
      taskQueue q(room);
      std::atomic<int> got{0};
      std::thread receiver([&] {
        while (q.Get(yield_first)) ++got;
      });
      for (int i = 0; i < 100; ++i) q.Put([] {});
      q.Put(nullptr);
      receiver.join();
      EXPECT_EQ(got.load(), 100);
    }
  }
}

}  // namespace
}  // namespace vorq::pool
