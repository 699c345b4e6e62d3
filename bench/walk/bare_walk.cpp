// The floor under the walk of scripts/bench-walk: every directory of a tree opened,
// listed with getdents64 and closed, depth first, and nothing else (no status, no names
// kept, no matching). With -openat2 the subdirectories are opened with openat2 and
// RESOLVE_NO_XDEV, as the agent's walk opens them, to see what that costs against openat.
//
//   bare_walk [-openat2] ROOT
//
// Prints the number of directories and entries.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/base/openat2.h"

namespace {

constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Counts {
  uint64_t directories = 0;
  uint64_t entries = 0;
};

bool use_openat2 = false;

int OpenSubdir(int at, const char* name) {
  return use_openat2 ? vorq::Openat2(at, name, kFlags, RESOLVE_NO_XDEV) : ::openat(at, name, kFlags);
}

// Lists the open directory `fd` and walks its subdirectories; closes `fd`.
void Walk(int fd, Counts& counts) {
  ++counts.directories;
  alignas(8) char buffer[32 * 1024];
  std::vector<std::string> subdirs;
  for (;;) {
    const long filled = ::getdents64(fd, buffer, sizeof buffer);
    if (filled <= 0) break;
    for (long at = 0; at < filled;) {
      // u64 inode, s64 offset, u16 record length, u8 type, name
      uint16_t length;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const unsigned char type = static_cast<unsigned char>(buffer[at + 18]);
      const char* name = buffer + at + 19;
      at += length;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      ++counts.entries;
      if (type == DT_DIR) subdirs.emplace_back(name);
    }
  }
  for (const std::string& name : subdirs) {
    const int sub = OpenSubdir(fd, name.c_str());
    if (sub >= 0) Walk(sub, counts);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "-openat2") == 0) {
    use_openat2 = true;
    ++arg;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: %s [-openat2] ROOT\n", argv[0]);
    return 2;
  }
  const int fd = ::open(argv[arg], kFlags & ~O_NOFOLLOW);
  if (fd < 0) {
    std::perror(argv[arg]);
    return 1;
  }
  Counts counts;
  Walk(fd, counts);
  std::printf("%llu directories, %llu entries\n", static_cast<unsigned long long>(counts.directories),
              static_cast<unsigned long long>(counts.entries));
  return 0;
}
