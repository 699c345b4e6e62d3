/*
 * Builds a pool's settings and turns its faults into text. Each With function returns a closure
 * holding its value, and loadOptions runs the closures in turn on one record, so a later one wins.
 * The default logger is one shared object that writes to standard error and then calls an optional
 * mirror. FaultText and StackTrace supply the text for a fault report.
 */
#include "lib/pool/options.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <typeinfo>

namespace vorq::pool {

// Settings from options listed earlier are lost, later ones still apply. The record is copied out,
// not moved, so the same Option can be applied again.
Option WithOptions(Options options) {
  return [options = std::move(options)](Options& o) { o = options; };
}
Option WithExpiryDuration(std::chrono::nanoseconds expiry) {
  return [expiry](Options& o) { o.ExpiryDuration = expiry; };
}
Option WithPreAlloc(bool pre_alloc) {
  return [pre_alloc](Options& o) { o.PreAlloc = pre_alloc; };
}
Option WithMaxBlockingTasks(int32_t max_blocking) {
  return [max_blocking](Options& o) { o.MaxBlockingTasks = max_blocking; };
}
Option WithNonblocking(bool nonblocking) {
  return [nonblocking](Options& o) { o.Nonblocking = nonblocking; };
}
Option WithPanicHandler(vorq::pool::PanicHandler handler) {
  return [handler = std::move(handler)](Options& o) { o.PanicHandler = handler; };
}
Option WithLogger(std::shared_ptr<vorq::pool::Logger> logger) {
  return [logger = std::move(logger)](Options& o) { o.Logger = logger; };
}
Option WithDisablePurge(bool disable) {
  return [disable](Options& o) { o.DisablePurge = disable; };
}

Options loadOptions(const std::vector<Option>& options) {
  Options opts;
  for (const auto& apply : options) {
    // An empty function is skipped; calling it would throw std::bad_function_call.
    if (apply) apply(opts);
  }
  return opts;
}

std::string DefaultLogLine(std::string_view message, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = when.time_since_epoch();
  // floor rounds down even before the epoch, which keeps the microseconds from going negative:
  // -0.25 s becomes -1 s plus 750000.
  const auto secs = floor<seconds>(since_epoch);
  const auto micros = duration_cast<microseconds>(since_epoch - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%06lld ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
  std::string line(stamp);
  line += "[pool]: ";
  line += message;
  if (line.back() != '\n') line += '\n';
  return line;
}

namespace {

using Mirror = std::function<void(std::string_view message)>;

class stderrLogger final : public Logger {
 public:
  void Output(std::string_view message) override {
    const std::string line = DefaultLogLine(message, std::chrono::system_clock::now());
    // One write per line, so lines from several workers do not interleave.
    size_t done = 0;
    // A short write goes on with the remainder; a failed one drops it, and the mirror is still
    // called.
    while (done < line.size()) {
      const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The pointer is copied under the lock and called outside it. The mirror may thus call
    // SetMirror without a deadlock, and the copy keeps it alive if another thread replaces it
    // meanwhile.
    std::shared_ptr<const Mirror> mirror;
    {
      std::lock_guard lk(mu_);
      mirror = mirror_;
    }
    if (mirror) (*mirror)(message);
  }

  void SetMirror(Mirror mirror) {
    auto shared = mirror ? std::make_shared<const Mirror>(std::move(mirror)) : nullptr;
    std::lock_guard lk(mu_);
    mirror_ = std::move(shared);
  }

 private:
  std::mutex mu_;
  std::shared_ptr<const Mirror> mirror_;
};

const std::shared_ptr<stderrLogger>& defaultLogger() {
  // Never destroyed: workers may still report while the process ends.
  static auto* logger = new std::shared_ptr<stderrLogger>(std::make_shared<stderrLogger>());
  return *logger;
}

}  // namespace

std::shared_ptr<Logger> DefaultLogger() { return defaultLogger(); }

void MirrorDefaultLogger(std::function<void(std::string_view message)> mirror) {
  defaultLogger()->SetMirror(std::move(mirror));
}

std::string FaultText(std::exception_ptr fault) {
  if (!fault) return "<nil>";
  try {
    // An exception_ptr does not show its type; rethrowing lets the handlers below sort it out.
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "<nil>";
  } catch (...) {
    return "unknown fault";
  }
}

std::string StackTrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  if (n <= 0) return "";
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string line = symbols ? symbols[i] : "?";
    // "binary(mangled+0x12) [0xaddr]": demangle the part between '(' and '+'.
    const size_t open = line.find('(');
    // The search starts at the parenthesis because the binary's path may hold a '+' too.
    // "app(_Z3foov+0x12)" becomes "app(foo()+0x12)", while "app(+0x12)" has no name to demangle
    // and stays as it is.
    const size_t plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      const std::string mangled = line.substr(open + 1, plus - open - 1);
      int status = 0;
      char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
      if (status == 0 && demangled) line.replace(open + 1, plus - open - 1, demangled);
      std::free(demangled);
    }
    out += line;
    out += '\n';
  }
  // backtrace_symbols puts all its strings in one block, so they must not be freed singly.
  std::free(symbols);
  return out;
}

}  // namespace vorq::pool
