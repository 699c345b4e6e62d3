// A thread on a small stack.
//
// glibc gives every thread an 8 MiB stack by default; a 32-bit process has about 3 GiB of
// address space and runs out near 300 such threads. The pool's workers and background
// tasks run on kStackSize instead. The deepest paths they take, measured in the ASan debug
// build (whose red zones make frames several times larger): a stored record nested to
// the codec's limit, about 104 KiB to decode; a scan with its HTTPS calls, about 53 KiB.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace vorq::pool {

inline constexpr size_t kStackSize = 256 * 1024;

class Thread {
 public:
  // Starts `body` on a thread whose stack has `stack_size` bytes (raised to the system's
  // least where that is more). Throws std::system_error when no thread can be started,
  // as std::thread does.
  explicit Thread(std::function<void()> body, size_t stack_size = kStackSize);
  // A thread that is neither joined nor detached by now is detached.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const { return joinable_; }
  void join();
  void detach();

 private:
  pthread_t id_{};
  bool joinable_ = false;
};

}  // namespace vorq::pool
