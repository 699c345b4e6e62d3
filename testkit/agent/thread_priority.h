// The calling thread's priority as the system reports it, for the tests of the walk's.
#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorq::testkit {

inline constexpr int kIdleIoClass = 3;

struct ThreadPriority {
  pid_t thread = 0;
  int nice = 0;
  long io = -1;  // as ioprio_get gives it; -1 where the system has no such call

  bool IdleIo() const { return io >> 13 == kIdleIoClass; }
};

inline ThreadPriority CurrentThreadPriority() {
  ThreadPriority now;
  now.thread = ::gettid();
  now.nice = ::getpriority(PRIO_PROCESS, now.thread);
  now.io = ::syscall(SYS_ioprio_get, 1, 0);  // this thread
  return now;
}

}  // namespace vorq::testkit
