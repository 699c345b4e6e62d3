#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <unordered_set>

#include "lib/base/console.h"
#include "lib/base/sys_error.h"
#include "lib/daemon/daemon.h"
#include "lib/daemon/spawn.h"

namespace vorq::daemon {
namespace {

// execve hands duplicate names to the child as they are and getenv there finds the
// first one; keep only the last entry of each name so the child sees what was appended.
std::vector<std::string> LastEntryPerName(const std::vector<std::string>& env) {
  std::vector<std::string> kept;
  std::unordered_set<std::string_view> seen;
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    std::string_view name = std::string_view(*it).substr(0, it->find('='));
    if (seen.insert(name).second) kept.push_back(*it);
  }
  return {kept.rbegin(), kept.rend()};
}

// Opens the log file above the standard descriptors, even when this process runs with
// one of them closed: the child's descriptors 0-2 are rebuilt from it.
int OpenLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int saved = errno;
    ::close(fd);
    errno = saved;
    fd = high;
  }
  return fd;
}

}  // namespace

SysProcAttr NewSysProcAttr() { return SysProcAttr{.Setsid = true}; }

Started startProc(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& log_file) {
  if (args.empty()) return {std::nullopt, Error("start child: no program given")};
  int log_fd = -1;
  if (!log_file.empty()) {
    log_fd = OpenLog(log_file);
    if (log_fd < 0) {
      Error err = SysError("open", log_file, errno);
      console::Println(::getpid(), ": 打开日志文件错误:", err);
      return {std::nullopt, err};
    }
  }
  const Spawned spawned =
      Spawn(args, {.env = LastEntryPerName(env), .output_fd = log_fd, .new_session = NewSysProcAttr().Setsid});
  if (log_fd >= 0) ::close(log_fd);
  if (spawned.error != 0) return {std::nullopt, SysError("fork/exec", args[0], spawned.error)};
  return {Process{spawned.pid}, {}};
}

}  // namespace vorq::daemon
