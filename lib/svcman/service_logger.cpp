/*
 * Writes service messages either to standard error or to the system log, as chosen once by
 * NewServiceLogger. Console lines are built whole, written under a lock shared by all console
 * loggers, and a write error is both returned and queued. The syslog side opens the log once per
 * process and always returns success.
 */
#include "lib/svcman/service_logger.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "lib/base/console.h"

namespace vorq::svcman {
namespace {

// "2024/07/05 12:10:08 error: <text>" on standard error.
class ConsoleLogger final : public ServiceLogger {
 public:
  explicit ConsoleLogger(std::shared_ptr<ErrorQueue> errors) : errors_(std::move(errors)) {}
  vorq::Error Error(std::string_view text) override { return Report(Write("error: ", text)); }
  vorq::Error Info(std::string_view text) override { return Report(Write("info: ", text)); }

 private:
  vorq::Error Report(vorq::Error err) {
    // Write has already released its lock here, so a Push that waits on a full queue doesn't hold
    // up other threads' lines.
    if (err && errors_) errors_->Push(err);
    return err;
  }

  static vorq::Error Write(std::string_view level, std::string_view text) {
    std::string line = console::Prefix();
    line += level;
    line += text;
    // Text that brings its own newline gets no second one. The level is already in the line, so
    // back() never meets an empty string.
    if (line.back() != '\n') line += '\n';
    // One mutex for the whole process: a line may need several writes, and without it two loggers
    // could mix their pieces.
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return vorq::Error("write standard error: " + std::generic_category().message(errno));
      rest.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  std::shared_ptr<ErrorQueue> errors_;
};

// syslog(3) reports no failures (a line the system log cannot take is lost), so this
// logger has nothing to put in the error queue.
class SyslogLogger final : public ServiceLogger {
 public:
  SyslogLogger() {
    // openlog sets state for the whole process, so later loggers reuse the first call's settings.
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("vorq", LOG_PID, LOG_DAEMON); });
  }
  vorq::Error Error(std::string_view text) override { return Write(LOG_ERR, text); }
  vorq::Error Info(std::string_view text) override { return Write(LOG_INFO, text); }

 private:
  // The text is passed as data, so a "%" in it is not a format. The explicit length is needed
  // because a string_view need not end in NUL.
  static vorq::Error Write(int priority, std::string_view text) {
    ::syslog(priority, "%.*s", static_cast<int>(text.size()), text.data());
    return {};
  }
};

}  // namespace

// The queue is dropped for the system log, so a reader of it sees no errors from that logger.
std::shared_ptr<ServiceLogger> NewServiceLogger(bool interactive, std::shared_ptr<ErrorQueue> errors) {
  if (interactive) return std::make_shared<ConsoleLogger>(std::move(errors));
  return std::make_shared<SyslogLogger>();
}

}  // namespace vorq::svcman
