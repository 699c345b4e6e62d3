#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/utils/file.h"
#include "src/utils/print.h"

namespace vorq::utils {
namespace {

constexpr size_t kMaxLine = 65536;  // a longer line (its end included) ends the read

}  // namespace

std::vector<char> FileReadBytes(const std::string& path) {
  std::vector<char> out;
  if (!PathExists(path)) return out;
  // Not through a link, and not from a device or pipe planted in its place.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return out;
  }
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file, or an error: keep what was read
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

std::string FileReadLine(const std::string& path, int64_t first, int64_t last) {
  if (!PathExists(path)) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!f) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    Print(format::Sprintln("FileReadLine", SysErrorText("open", path, error)));
    return {};
  }
  std::string result, line;
  int64_t number = 0;
  bool done = false;
  while (!done) {
    line.clear();
    int c;
    bool ended = false;
    while ((c = std::getc(f)) != EOF) {
      line.push_back(static_cast<char>(c));
      if (line.size() > kMaxLine) {
        done = true;
        break;
      }
      if (c == '\n') {
        ended = true;
        break;
      }
    }
    if (done || (line.empty() && c == EOF)) break;
    if (!ended) done = true;  // a last line without a line feed still counts
    if (ended) line.pop_back();
    if (!line.empty() && line.back() == '\r' && ended) line.pop_back();
    ++number;
    if (first < 0 || last < 0 || (first <= number && number <= last)) result += line;
  }
  std::fclose(f);
  return result;
}

}  // namespace vorq::utils
