#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/utils/file.h"
#include "src/utils/print.h"

namespace vorq::utils {
namespace {

constexpr off_t kCapThreshold = 524288;  // a log at or below this size is left alone
constexpr off_t kKeep = 2097152;         // the newest part that survives the cut

class CutFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Moves the file's bytes from `from` to its start and drops the rest. With
// `line_start` the kept part begins after the first line end at or after `from - 1`,
// so no line is split (and nothing is kept when no line ends there).
Error KeepFrom(int fd, off_t from, bool line_start) {
  const off_t read_from = line_start && from > 0 ? from - 1 : from;
  std::vector<char> kept(static_cast<size_t>(kKeep + (from - read_from)));
  size_t got = 0;
  while (got < kept.size()) {
    ssize_t n = ::pread(fd, kept.data() + got, kept.size() - got, read_from + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CutFault(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  size_t begin = 0;
  if (read_from != from) {
    const char* end = static_cast<const char*>(std::memchr(kept.data(), '\n', got));
    begin = end ? static_cast<size_t>(end - kept.data()) + 1 : got;
  }
  // Writes land at offset 0 after the truncation, with or without O_APPEND.
  if (::ftruncate(fd, 0) == 0) {
    size_t done = begin;
    while (done < got) {
      ssize_t n = ::pwrite(fd, kept.data() + done, got - done, static_cast<off_t>(done - begin));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::lseek(fd, 0, SEEK_END);
  return {};
}

// Keeps the newest part of the file: the bytes after the first 2 MiB, and of a file
// above 4 MiB only its last 2 MiB, so the lines closest to the restart survive.
Error logtruncateText(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error(std::strerror(errno));
  if (st.st_size <= 1) return {};
  return KeepFrom(fd, st.st_size - kKeep > kKeep ? st.st_size - kKeep : kKeep, false);
}

}  // namespace

Error FileMax(const std::string& path) {
  try {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Error("LogFileManager" + SysErrorText("stat", path, errno));
    if (st.st_size <= kCapThreshold) return {};
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Error("LogFileOpen" + SysErrorText("open", path, errno));
    Error err;
    try {
      err = logtruncateText(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    if (err) return Error("LogFileMax" + err.message());
  } catch (const std::exception& fault) {
    Print(format::Sprintln("LogFileMax error found", fault.what()));
  }
  return {};
}

Error KeepNewestLines(int fd) {
  try {
    struct stat st;
    if (::fstat(fd, &st) != 0) return Error(std::strerror(errno));
    return KeepFrom(fd, st.st_size > kKeep ? st.st_size - kKeep : 0, true);
  } catch (const CutFault& fault) {
    return Error(fault.what());
  }
}

}  // namespace vorq::utils
