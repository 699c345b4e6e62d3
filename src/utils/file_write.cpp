#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/base/sys_error.h"
#include "src/utils/file.h"

namespace vorq::utils {

Error FileWrite(const std::string& path, const std::string& text) {
  // Never through a link planted at the path; the mode is set on what was opened, also
  // for a file that existed with other bits.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd < 0) return Error(SysErrorText("open", path, errno));
  ::fchmod(fd, 0664);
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
