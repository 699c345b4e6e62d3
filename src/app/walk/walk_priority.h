// Running a scan's walk so that the device's own work comes first: the walk reads every
// directory on the disk, and a user should not feel it.
//
// The walk gets a thread of its own, in the idle I/O class and at nice 10 (or at the
// caller's nice where that is above 10 already), and the caller waits for it. Lowering
// the caller instead and restoring it afterwards would not do: the scan runs on a pool
// worker, and without privilege nice 10 cannot be brought back to 0, so the worker would
// keep the low priority for the jobs after the scan; and until restored, a throttled
// thread would hold what the control server waits on. A thread of its own ends with its
// priority, and the caller reports, stores and logs the outcome at its own.
#pragma once

#include <functional>
#include <mutex>

namespace vorq::app {

// The system calls that lower the calling thread, so that tests can make them fail.
// Each returns 0, or -1 with errno set.
struct PriorityCalls {
  std::function<int()> idle_io;       // the idle I/O class
  std::function<int(int nice)> nice;  // at least `nice`
};

// The system calls themselves: ioprio_set and setpriority on the calling thread.
PriorityCalls RealPriorityCalls();

class WalkPriority {
 public:
  explicit WalkPriority(PriorityCalls calls = RealPriorityCalls());

  // Runs `walk` to its end: unless `lower`, on the calling thread as it is; else on a
  // small-stack thread of its own at low priority, and what `walk` throws is thrown
  // here. A priority the system refuses (qemu-user, some containers) is said once at
  // debug level, and the walk runs all the same; so it does, on the calling thread, when
  // no thread can be started.
  void Run(bool lower, const std::function<void()>& walk);

 private:
  void Lower();

  PriorityCalls calls_;
  std::once_flag io_refused_;
  std::once_flag nice_refused_;
};

// The process's one instance, so that each refusal is said once per process.
WalkPriority& ProcessWalkPriority();

}  // namespace vorq::app
