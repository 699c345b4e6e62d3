#include "lib/pool/worker.h"

#include <sched.h>

#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "lib/pool/pool.h"
#include "lib/pool/thread.h"

namespace vorq::pool {

int workerChanCap() {
  static const int room = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    return cpus == 1 ? 0 : 1;
  }();
  return room;
}

Error goWorker::run() {
  try {
    Thread([self = shared_from_this(), pool = pool_->shared_from_this()]() mutable {
      loop(std::move(self), std::move(pool));
    }).detach();
  } catch (const std::system_error& e) {
    return Error(std::string("pool: cannot start a worker thread: ") + e.what(), true);
  } catch (const std::bad_alloc&) {
    return Error("pool: out of memory for a worker thread", true);
  }
  return {};
}

void goWorker::loop(std::shared_ptr<goWorker> self, std::shared_ptr<Pool> pool) {
  std::exception_ptr fault;
  std::string trace;
  for (;;) {
    // A waiting submitter has just been signalled to take this worker; yielding to it
    // would only bounce the processor between us.
    Task task = self->task_.Get(pool->Waiting() == 0);
    if (!task) break;  // the stop marker
    try {
      task();
    } catch (...) {
      // A worker is a recover point: it reports the fault and ends, the pool goes on.
      fault = std::current_exception();
      trace = StackTrace();
      break;
    }
    // Drop the task's captures before going idle, not when the next task arrives.
    task = nullptr;
    if (!pool->revertWorker(self)) break;
  }
  pool->workerDone(std::move(self), fault, trace);
  // `pool` goes last: this may be the final reference.
}

}  // namespace vorq::pool
