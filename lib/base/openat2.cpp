#include "lib/base/openat2.h"

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorq {

int Openat2(int dir, const char* path, uint64_t flags, uint64_t resolve) {
  open_how how{};
  how.flags = flags;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

}  // namespace vorq
