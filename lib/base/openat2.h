// The openat2 system call, which the C library does not wrap.
#pragma once

#include <cstdint>

namespace vorq {

// openat2 with an open_how of `flags` and `resolve` (RESOLVE_*, <linux/openat2.h>): a
// descriptor, or -1 with errno set. ENOSYS where the kernel lacks it (before 5.6, and
// under qemu-user), EPERM where a seccomp filter forbids it.
int Openat2(int dir, const char* path, uint64_t flags, uint64_t resolve);

}  // namespace vorq
