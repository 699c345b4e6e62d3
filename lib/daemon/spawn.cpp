#include "lib/daemon/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#ifndef POSIX_SPAWN_SETSID
#error "the C library must offer POSIX_SPAWN_SETSID (glibc 2.26 or later, musl 1.2.2 or later)"
#endif

extern char** environ;

namespace vorq::daemon {
namespace {

std::vector<char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// The spawn attributes and file actions of one child, released with the object.
class SpawnSetup {
 public:
  explicit SpawnSetup(const SpawnOptions& options) {
    posix_spawnattr_init(&attr_);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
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
    if (options.output_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions_, options.output_fd, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions_, options.output_fd, STDERR_FILENO);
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

Spawned Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return {0, EINVAL};
  // posix_spawn reports an exec failure only where the C library can see it: under an
  // emulator or with an old kernel the child merely exits with 127. Asking first gives
  // the caller the reason in every case.
  if (::faccessat(AT_FDCWD, argv[0].c_str(), X_OK, AT_EACCESS) != 0) return {0, errno};
  std::vector<char*> args = CStrings(argv);
  std::vector<char*> env_texts;
  if (options.env) env_texts = CStrings(*options.env);
  char* const* envp = options.env ? env_texts.data() : environ;
  SpawnSetup setup(options);
  Spawned spawned;
  // posix_spawn rather than fork: this process has threads, and between fork and exec
  // the child could meet a lock that one of them held.
  spawned.error = ::posix_spawn(&spawned.pid, args[0], setup.actions(), setup.attr(), args.data(), envp);
  return spawned;
}

}  // namespace vorq::daemon
