#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <unordered_set>

#include "lib/base/console.h"
#include "lib/base/format.h"
#include "lib/daemon/daemon.h"

#ifndef POSIX_SPAWN_SETSID
#error "the C library must offer POSIX_SPAWN_SETSID (glibc 2.26 or later, musl 1.2.2 or later)"
#endif

namespace vorq::daemon {
namespace {

Error SysError(std::string_view op, const std::string& path, int errnum) {
  return Error(format::Sprintf("%s %s: %s", op, path, std::generic_category().message(errnum)));
}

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

std::vector<char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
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

// The spawn attributes and file actions of one child, released with the object.
class SpawnSetup {
 public:
  SpawnSetup(const SysProcAttr& attr, int log_fd) {
    posix_spawnattr_init(&attr_);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (attr.Setsid) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr_, flags);
    // The child starts with no signal blocked or ignored, whatever this process's
    // threads have arranged for themselves.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);

    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (log_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions_, log_fd, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions_, log_fd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that some library opened without close-on-exec stay behind.
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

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
  const std::vector<std::string> child_env = LastEntryPerName(env);
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(child_env);
  pid_t pid = 0;
  int rc;
  {
    SpawnSetup setup(NewSysProcAttr(), log_fd);
    // posix_spawn rather than fork: this process has threads, and between fork and exec
    // the child could meet a lock that one of them held.
    rc = ::posix_spawn(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), envp.data());
  }
  if (log_fd >= 0) ::close(log_fd);
  if (rc != 0) return {std::nullopt, SysError("fork/exec", args[0], rc)};
  return {Process{pid}, {}};
}

}  // namespace vorq::daemon
