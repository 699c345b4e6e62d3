// The C library's allocator policy for a process that runs for months.
#pragma once

namespace vorq {

// Keeps glibc's mmap and trim thresholds at their defaults (128 KiB) for good. Left to
// itself, glibc raises both after each large block is freed, up to 32 MiB (512 KiB on
// 32-bit systems) and twice that: from then on each thread's arena keeps that much freed
// memory instead of giving it back, and the agent, whose scans come and go on pool
// threads, carries a few MiB more for each arena that once ran a scan. Call it before
// the first thread starts. Elsewhere than glibc it does nothing.
void KeepHeapTrimmed();

}  // namespace vorq
