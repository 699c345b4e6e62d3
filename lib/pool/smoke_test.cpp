/*
 * Runs 1000 increments on the default pool, yielding until all are counted.
 */
#include <gtest/gtest.h>
#include <atomic>
#include "lib/pool/pool.h"
TEST(Smoke, Submit) {
  std::atomic<int> n{0};
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(vorq::pool::Submit([&] { n++; }));
  while (n.load() < 1000) std::this_thread::yield();
}
