#include "lib/svcman/signal_wait.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

namespace vorq::svcman {
namespace {

// The handler may only make async-signal-safe calls: it records the signal and posts
// the semaphore the waiter sleeps on.
sem_t g_wake;
std::atomic<int> g_signal{0};

void OnSignal(int sig) {
  const int saved = errno;
  g_signal.store(sig);
  ::sem_post(&g_wake);
  errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

}  // namespace

int WaitForTermination() {
  ::sem_init(&g_wake, 0, 0);
  g_signal.store(0);

  struct sigaction caught {};
  caught.sa_handler = OnSignal;
  sigemptyset(&caught.sa_mask);
  caught.sa_flags = SA_RESTART;
  struct sigaction previous[2];
  sigset_t ours, previous_mask;
  sigemptyset(&ours);
  for (size_t i = 0; i < 2; ++i) {
    ::sigaction(kSignals[i], &caught, &previous[i]);
    sigaddset(&ours, kSignals[i]);
  }
  // If every other thread blocks them, this one must take them.
  ::pthread_sigmask(SIG_UNBLOCK, &ours, &previous_mask);

  while (::sem_wait(&g_wake) != 0 && errno == EINTR) {
  }

  for (size_t i = 0; i < 2; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::sem_destroy(&g_wake);
  return g_signal.load();
}

}  // namespace vorq::svcman
