/*
 * Runs a function on a POSIX thread with a chosen stack size. The constructor passes the body as a
 * heap pointer to Enter, which owns it on the new thread and frees it after the call. join and
 * detach clear joinable_, the flag the destructor checks.
 */
#include "lib/pool/thread.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace vorq::pool {
namespace {

using Body = std::function<void()>;

void* Enter(void* arg) {
  const std::unique_ptr<Body> body(static_cast<Body*>(arg));
  (*body)();
  return nullptr;
}

size_t LeastStack() {
  const long least = ::sysconf(_SC_THREAD_STACK_MIN);
  return least > 0 ? static_cast<size_t>(least) : static_cast<size_t>(PTHREAD_STACK_MIN);
}

}  // namespace

Thread::Thread(std::function<void()> body, size_t stack_size) {
  pthread_attr_t attr;
  if (const int rc = ::pthread_attr_init(&attr); rc != 0) {
    throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
  }
  auto owned = std::make_unique<Body>(std::move(body));
  // pthread_attr_setstacksize refuses a size below the system's minimum, so a smaller request is
  // raised first.
  int rc = ::pthread_attr_setstacksize(&attr, std::max(stack_size, LeastStack()));
  if (rc == 0) rc = ::pthread_create(&id_, &attr, Enter, owned.get());
  ::pthread_attr_destroy(&attr);
  // On failure no thread took the pointer, so owned still frees the body.
  if (rc != 0) throw std::system_error(rc, std::generic_category());
  owned.release();  // the thread owns its body now
  joinable_ = true;
}

Thread::~Thread() {
  if (joinable_) detach();
}

void Thread::join() {
  if (const int rc = ::pthread_join(id_, nullptr); rc != 0) {
    throw std::system_error(rc, std::generic_category(), "pthread_join");
  }
  joinable_ = false;
}

void Thread::detach() {
  ::pthread_detach(id_);
  joinable_ = false;
}

}  // namespace vorq::pool
