// The options of a worker pool: the Options record, the option functions that
// NewPool applies in order, the Logger the pool reports faults through, and fault values.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/format.h"

namespace vorq::pool {

// Where a pool reports faults. Printf formats like format::Sprintf and hands the text to
// Output, the one operation an implementation writes (C++ has no virtual templates).
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Output(std::string_view message) = 0;

  template <class... A>
  void Printf(std::string_view fmt, const A&... args) {
    Output(format::Sprintf(fmt, args...));
  }
};

// The fault value of a task: the exception it ended with.
using PanicHandler = std::function<void(std::exception_ptr fault)>;

struct Options {
  // How long a worker may stay idle before the purge task retires it; also the purge
  // period. 0 becomes 1 second when purging is on; negative is refused then.
  std::chrono::nanoseconds ExpiryDuration{0};
  // The idle queue is a ring with one slot per unit of capacity (loopQueue) instead of
  // the growing stack (workerStack). Needs a positive size; Tune is then a no-op.
  bool PreAlloc = false;
  // Most submitters that may wait for a worker at once; 0 means no limit.
  int32_t MaxBlockingTasks = 0;
  // A submit never waits; it fails with ErrTooManyBlocked instead.
  bool Nonblocking = false;
  // Called on the worker thread when a task throws. When empty the fault goes to Logger.
  vorq::pool::PanicHandler PanicHandler;
  // Where faults are reported; empty means DefaultLogger().
  std::shared_ptr<vorq::pool::Logger> Logger;
  // No purge task: idle workers are never retired and ExpiryDuration is not checked.
  bool DisablePurge = false;
};

// An option function changes the record that NewPool builds.
using Option = std::function<void(Options&)>;

Option WithOptions(Options options);  // replaces the whole record
Option WithExpiryDuration(std::chrono::nanoseconds expiry);
Option WithPreAlloc(bool pre_alloc);
Option WithMaxBlockingTasks(int32_t max_blocking);
Option WithNonblocking(bool nonblocking);
Option WithPanicHandler(vorq::pool::PanicHandler handler);
Option WithLogger(std::shared_ptr<vorq::pool::Logger> logger);
Option WithDisablePurge(bool disable);

// A record with every field at its zero value, then each function in list order.
Options loadOptions(const std::vector<Option>& options);

// The default logger: standard error, one write per line, as
// "2024/07/05 12:10:08.123456 [pool]: message" plus a line end when the message has none.
std::shared_ptr<vorq::pool::Logger> DefaultLogger();
// Hands every message of the default logger to `mirror` too, after its line is on
// standard error; empty stops that. The agent mirrors into its own log, so that what a
// pool reports (a thread it could not start, a task's fault) is in the log file as well.
void MirrorDefaultLogger(std::function<void(std::string_view message)> mirror);
// The line the default logger writes for `message` at local time `when`.
std::string DefaultLogLine(std::string_view message, std::chrono::system_clock::time_point when);

// The fault's text, the %v of the report: what() of a std::exception, a thrown text as
// it stands, else "unknown fault" (or "<nil>" for no fault).
std::string FaultText(std::exception_ptr fault);
// The calling thread's stack, one frame a line, demangled where the symbol is known;
// empty where the platform gives none. Taken where a worker catches a fault: the frames
// of the throw itself are unwound by then, so the trace shows the worker that ran it.
std::string StackTrace();

}  // namespace vorq::pool
