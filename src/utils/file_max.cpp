#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/utils/file.h"

namespace vorq::utils {
namespace {

constexpr off_t kCapThreshold = 524288;  // a log at or below this size is left alone
constexpr off_t kKeep = 2097152;         // the newest part that survives the cut

class CutFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keeps the newest part of the file: the bytes after the first 2 MiB, and of a file
// above 4 MiB only its last 2 MiB, so the lines closest to the restart survive.
Error logtruncateText(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error(std::strerror(errno));
  if (st.st_size <= 1) return {};
  const off_t from = st.st_size - kKeep > kKeep ? st.st_size - kKeep : kKeep;
  std::vector<char> kept(static_cast<size_t>(kKeep));
  size_t got = 0;
  while (got < kept.size()) {
    ssize_t n = ::pread(fd, kept.data() + got, kept.size() - got, from + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CutFault(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The file was opened without O_APPEND, so these writes land at offset 0.
  if (::ftruncate(fd, 0) == 0) {
    size_t done = 0;
    while (done < got) {
      ssize_t n = ::pwrite(fd, kept.data() + done, got - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::lseek(fd, 0, SEEK_END);
  return {};
}

}  // namespace

Error FileMax(const std::string& path) {
  try {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Error("LogFileManager" + SysErrorText("stat", path, errno));
    if (st.st_size <= kCapThreshold) return {};
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
    std::fputs(format::Sprintln("LogFileMax error found", fault.what()).c_str(), stdout);
  }
  return {};
}

}  // namespace vorq::utils
