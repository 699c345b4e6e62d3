#include "src/app/walk/walk_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include "lib/pool/thread.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

constexpr int kWalkNice = 10;

// From the kernel's I/O priority interface; its header does not compile as C++.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

int SetIdleIo() {
  // For a "process" of 0 the kernel takes the calling thread alone.
  return static_cast<int>(::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift));
}

// Only ever lowers: a caller already below `nice` stays where it is.
int SetNiceAtLeast(int nice) {
  const pid_t self = ::gettid();  // per thread on Linux, unlike what POSIX says of it
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, self);
  if (current == -1 && errno != 0) return -1;
  return current >= nice ? 0 : ::setpriority(PRIO_PROCESS, self, nice);
}

}  // namespace

PriorityCalls RealPriorityCalls() { return PriorityCalls{SetIdleIo, SetNiceAtLeast}; }

WalkPriority::WalkPriority(PriorityCalls calls) : calls_(std::move(calls)) {}

void WalkPriority::Lower() {
  if (calls_.idle_io() != 0) {
    const int error = errno;
    std::call_once(io_refused_, [&] {
      log::Debugf("walks stay in their I/O class, ioprio_set: %s", std::generic_category().message(error));
    });
  }
  if (calls_.nice(kWalkNice) != 0) {
    const int error = errno;
    std::call_once(nice_refused_, [&] {
      log::Debugf("walks stay at their nice, setpriority: %s", std::generic_category().message(error));
    });
  }
}

void WalkPriority::Run(bool lower, const std::function<void()>& walk) {
  if (!lower) {
    walk();
    return;
  }
  std::exception_ptr thrown;
  std::optional<pool::Thread> thread;
  try {
    thread.emplace([&] {
      Lower();
      try {
        walk();
      } catch (...) {
        thrown = std::current_exception();
      }
    });
  } catch (const std::system_error& e) {
    log::Warnf("walk at the scan's own priority, no thread can be started for it: %s", e.what());
    walk();
    return;
  }
  thread->join();
  if (thrown) std::rethrow_exception(thrown);
}

WalkPriority& ProcessWalkPriority() {
  static WalkPriority priority;
  return priority;
}

}  // namespace vorq::app
