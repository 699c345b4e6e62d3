#include "lib/base/heap_trim.h"

#include <cstdlib>  // defines __GLIBC__ under glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorq {

namespace {
// glibc's own starting value of both thresholds; setting either one ends their drift.
constexpr int kThreshold = 128 << 10;
}  // namespace

void KeepHeapTrimmed() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kThreshold);
  mallopt(M_TRIM_THRESHOLD, kThreshold);
#endif
}

}  // namespace vorq
