// Makes and removes the chains of scripts/bench-deep-walk: DIR/d/d/.../d, LEVELS deep,
// with the file Bottom.exe in the deepest directory. Far deeper than any text path
// reaches, so both are done through descriptors.
//
//   deep_chain make DIR LEVELS
//   deep_chain remove DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kName[] = "d";
constexpr char kBottom[] = "Bottom.exe";

int Fail(const char* what) {
  std::fprintf(stderr, "deep_chain: %s: %s\n", what, std::strerror(errno));
  return 1;
}

int OpenDir(int at, const char* name) { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

int Make(const char* dir, long levels) {
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(dir);
  for (long level = 0; level < levels; ++level) {
    if (::mkdirat(fd, kName, 0755) != 0) return Fail("mkdirat");
    const int child = OpenDir(fd, kName);
    if (child < 0) return Fail("openat");
    ::close(fd);
    fd = child;
  }
  const int file = ::openat(fd, kBottom, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) return Fail("openat Bottom.exe");
  ::close(file);
  ::close(fd);
  return 0;
}

// Moves the second level up beside the first and removes the emptied first, level after
// level, so that no step needs more than two descriptors.
int Remove(const char* dir) {
  const int at = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return Fail(dir);
  std::string top = kName;
  for (long moved = 0;; ++moved) {
    const int fd = OpenDir(at, top.c_str());
    if (fd < 0) break;
    ::unlinkat(fd, kBottom, 0);
    const std::string next = "up" + std::to_string(moved % 2);
    const bool more = ::renameat(fd, kName, at, next.c_str()) == 0;
    ::close(fd);
    if (::unlinkat(at, top.c_str(), AT_REMOVEDIR) != 0) return Fail("unlinkat");
    if (!more) break;
    top = next;
  }
  ::close(at);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "remove") == 0) return Remove(argv[2]);
  std::fprintf(stderr, "usage: %s make DIR LEVELS | remove DIR\n", argv[0]);
  return 2;
}
