#include "lib/base/heap_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorq {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The main thread's arena stands for every arena: after a block of 448 KiB (below 512 KiB,
// the most that moves glibc's thresholds on a 32-bit system) has come and gone, 768 KiB
// freed at the top of the heap go back to the system instead of staying there.
TEST(HeapTrimTest, FreedMemoryGoesBackAfterALargeBlock) {
  KeepHeapTrimmed();
  void* volatile large = std::malloc(448 << 10);
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 448 << 10);
  std::free(large);

  std::vector<void*> blocks;
  blocks.reserve(12);  // before the blocks, so that nothing of ours stays above them
  for (int i = 0; i < 12; ++i) {
    blocks.push_back(std::malloc(64 << 10));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), 1, 64 << 10);
  }
  for (void* block : blocks) std::free(block);
  EXPECT_LT(mallinfo2().keepcost, size_t{512} << 10);
}
#endif

}  // namespace
}  // namespace vorq
