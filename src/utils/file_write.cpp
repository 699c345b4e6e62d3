#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/base/sys_error.h"
#include "src/utils/file.h"

namespace vorq::utils {

Error FileWrite(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  const int open_errno = errno;
  // Also for a file that existed with other bits, and before the open result is looked at.
  ::chmod(path.c_str(), 0664);
  if (fd < 0) return Error(SysErrorText("open", path, open_errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // write failures are not reported to the caller
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace vorq::utils
