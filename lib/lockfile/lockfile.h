// A PID lock file: keeps two instances that share one home directory from running
// at once.
//
// The lock file holds the owner's process id and a line feed. TryLock writes that
// content into a fresh temporary file beside the lock and hard-links it into place, so
// of several processes racing for the lock exactly one creates it. A lock file whose
// owner is gone, whose content is no valid id, or which names this very process while
// being another file (a leftover from an earlier boot) is stale and is replaced.
// A live process counts as the owner only when it had started by the time the lock
// file was last written: after a reboot the recorded number may belong to anything.
// Nothing here removes a lock that is held: the file outlives its process and is
// recognised as stale at the next start.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace vorq::lockfile {

// An error a caller may retry later: the lock was busy or changed under our feet.
inline Error TemporaryError(std::string text) { return Error(std::move(text), true); }

inline const Error ErrLockNotAbsolute("Lockfiles must be given as absolute path names");
inline const Error ErrLockPidInvalid("Lockfile contains invalid pid for system");
inline const Error ErrLockOwnerGone("Lockfile contains pid of process not existent on this system anymore");
inline const Error ErrLockBusy = TemporaryError("Locked by other process");
inline const Error ErrLockVanished = TemporaryError("Lockfile created, but doesn't exist");

// Thrown by TryLock for a lock without an absolute path: a programming or set-up
// mistake, not a condition to handle where the lock is taken. what() is the text of
// ErrLockNotAbsolute.
class NotAbsoluteFault : public std::logic_error {
 public:
  NotAbsoluteFault() : std::logic_error(ErrLockNotAbsolute.message()) {}
};

// A process id, or the reason there is none.
struct PidResult {
  pid_t pid = 0;
  Error err;
};

class Lockfile {
 public:
  // The empty lock: TryLock on it throws NotAbsoluteFault.
  Lockfile() = default;

  const std::string& path() const { return path_; }

  // Takes the lock for this process. No error means the lock file is ours now.
  // ErrLockBusy: a live other process holds it. ErrLockVanished: another process
  // removed it while we were taking it. Other errors come from the file system (a
  // missing directory, no hard links). Throws NotAbsoluteFault for a relative path.
  Error TryLock() const;

  // The running process named in the lock file. ErrLockOwnerGone when it does not run
  // (or may not be signalled by us) or started after the file was written,
  // ErrLockPidInvalid when the content is no process id. A link or a file that is not
  // regular at the lock path is an error of its own.
  PidResult GetOwner() const;

 private:
  explicit Lockfile(std::string path) : path_(std::move(path)) {}
  friend Lockfile New(std::string_view path);

  std::string path_;
};

// The lock for an absolute path; the empty lock for anything else.
Lockfile New(std::string_view path);

// ---- The steps of TryLock and GetOwner, declared here for their tests ----------------

// The temporary file that TryLock links into place. It is closed and removed when the
// object goes, whether or not the link was made.
class PidFile {
 public:
  PidFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;
  ~PidFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

struct MadePidFile {
  std::unique_ptr<PidFile> file;
  Error err;
};

// Creates "<lock path>.<random digits>" exclusively with mode 0600 and writes the id
// and a line feed into it.
MadePidFile makePidFile(const std::string& lock_path, pid_t pid);

// Reads the content of a lock file: one positive decimal id, blanks around it allowed,
// then a line break or the end. Anything else is ErrLockPidInvalid.
PidResult scanPidLine(std::string_view content);

// Whether signal 0 reaches the process. A process we may not signal counts as not
// running: its lock file is treated as stale.
bool isRunning(pid_t pid);

// When the process started, in seconds since the epoch (from /proc, never from its
// executable's link, which names the emulator under qemu-user); -1 when unknown.
int64_t processStartTime(pid_t pid);

// Whether a live process may have written a lock file last modified at `written`: it
// must have started by then, give or take a second. An unknown start time counts as yes.
bool ownsLockFile(pid_t pid, time_t written);

}  // namespace vorq::lockfile
