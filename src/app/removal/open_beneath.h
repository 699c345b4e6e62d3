// Reaching a directory below an open one without following any link on the way, so that
// a directory swapped for a symbolic link cannot lead somewhere else.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/base/openat2.h"
#include "src/app/removal/unique_fd.h"

namespace vorq::app {

// The openat2 system call (lib/base/openat2.h). Tests stand in for it to play a kernel
// that refuses it.
using Openat2Call = int (*)(int dir, const char* path, uint64_t flags, uint64_t resolve);
inline constexpr Openat2Call KernelOpenat2 = Openat2;

struct OpenedDir {
  UniqueFd fd;    // an O_PATH descriptor; empty on failure
  int error = 0;  // errno; ELOOP: a name on the way is a symbolic link; ENOTDIR: it is
                  // something else that is not a directory; ENOENT: it is gone
};

class BeneathOpener {
 public:
  explicit BeneathOpener(Openat2Call openat2 = KernelOpenat2) : openat2_(openat2) {}

  // The directory reached from `dir` through `names`, each a single name; `dir` itself
  // (a new descriptor) when there are none. openat2 with RESOLVE_NO_SYMLINKS does the
  // work, a path of PATH_MAX or more in several calls. Where openat2 answers ENOSYS (old
  // kernels, qemu-arm) or EPERM (seccomp in containers), the opener turns to one
  // O_NOFOLLOW openat per name, for this and every later call.
  OpenedDir Open(int dir, std::span<const std::string_view> names);

 private:
  OpenedDir ByOpenat2(int dir, std::span<const std::string_view> names);
  static OpenedDir ByName(int dir, std::span<const std::string_view> names);

  Openat2Call openat2_;  // null once the kernel has refused it
};

}  // namespace vorq::app
