// The program's logger: one line of key=value pairs per event,
//   time="2024-07-05T12:10:08+08:00" level=info msg="..." func="vorq::app::CheckLocation"
//   file="src/app/scan/scan.cpp:42"
// Before Configure it writes info and up to standard error without the caller; after,
// every level, with the caller, to the log file and then standard output. Thread-safe:
// lines never interleave.
//
// A message longer than kMessageLimit is logged as its first kMessageLimit bytes and a
// marker that says how many were left out (format::Clip). Messages can carry outside
// input (a report, a server's reply), and the log file's cap keeps its newest 2 MiB from
// a line start: one line of hundreds of megabytes would leave nothing of the log but itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "lib/base/format.h"

namespace vorq::log {

enum class Level : int { Panic = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, Debug = 5, Trace = 6 };

std::string_view LevelName(Level level);

inline constexpr size_t kMessageLimit = 65536;

// An open log file shared by the logger and whoever must close it (the fault handler).
class LogFile {
 public:
  explicit LogFile(int fd) : fd_(fd) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  // Writes all of `data`; an error text on failure (closed file included), empty on success.
  std::string Write(std::string_view data);
  void Close();
  int fd() const { return fd_.load(); }

 private:
  std::atomic<int> fd_;
  std::mutex mu_;
};

class Logger {
 public:
  Logger();

  void SetLevel(Level level) { level_.store(static_cast<int>(level)); }
  Level GetLevel() const { return static_cast<Level>(level_.load()); }
  bool Enabled(Level level) const { return static_cast<int>(level) <= level_.load(); }
  void SetReportCaller(bool on) { report_caller_.store(on); }
  // Lines go to `file` first, then standard output. A failed write to the file stops the
  // line there and reports "Failed to write to log, <error>" on standard error. A null
  // file counts as a failed write.
  void SetTeeOutput(std::shared_ptr<LogFile> file);
  // Lines go to standard error only.
  void SetStderrOutput();

  void Log(Level level, std::string_view message, const std::source_location& where) { Log(level, {}, message, where); }
  // The message `head` then `text`, which are never joined whole: a long text costs no
  // more than the part of it that is logged.
  void Log(Level level, std::string_view head, std::string_view text, const std::source_location& where);

  // The whole line as it would be written, without the line end, the message cut as the
  // header says. Public for tests.
  std::string FormatLine(Level level, std::string_view message, const std::source_location& where,
                         std::string_view time_text) const {
    return FormatLine(level, {}, message, where, time_text);
  }
  std::string FormatLine(Level level, std::string_view head, std::string_view text, const std::source_location& where,
                         std::string_view time_text) const;

 private:
  std::atomic<int> level_{static_cast<int>(Level::Info)};
  std::atomic<bool> report_caller_{false};
  std::mutex mu_;  // guards the outputs and serialises whole lines
  bool tee_ = false;
  std::shared_ptr<LogFile> file_;
};

// The process logger (the state record's Log).
Logger& Default();

// The qualified function name from a compiler signature:
// "void vorq::app::CheckLocation()" -> "vorq::app::CheckLocation".
std::string QualifiedFunction(std::string_view signature);
// Appends `value` bare when it holds only letters, digits and - . _ / @ ^ +, else quoted.
void AppendLogValue(std::string& out, std::string_view value);

// A format text that remembers where it was written.
struct Where {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> Where(
      const S& text, std::source_location loc = std::source_location::current())
      : format(text), location(loc) {}
  std::string_view format;
  std::source_location location;
};

template <class... A>
void Logf(Level level, Where fmt, const A&... args) {
  Logger& logger = Default();
  if (!logger.Enabled(level)) return;
  logger.Log(level, format::Sprintf(fmt.format, args...), fmt.location);
}

template <class... A>
void Tracef(Where fmt, const A&... args) {
  Logf(Level::Trace, fmt, args...);
}
template <class... A>
void Debugf(Where fmt, const A&... args) {
  Logf(Level::Debug, fmt, args...);
}
template <class... A>
void Infof(Where fmt, const A&... args) {
  Logf(Level::Info, fmt, args...);
}
template <class... A>
void Warnf(Where fmt, const A&... args) {
  Logf(Level::Warning, fmt, args...);
}
template <class... A>
void Errorf(Where fmt, const A&... args) {
  Logf(Level::Error, fmt, args...);
}

// Plain messages, logged as they stand (no format verbs are read).
void Trace(std::string_view message, std::source_location where = std::source_location::current());
void Info(std::string_view message, std::source_location where = std::source_location::current());
// `head` then `text` as one message, for a text that may be far longer than what is kept.
void Info(std::string_view head, std::string_view text, std::source_location where = std::source_location::current());
void Error(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace vorq::log
