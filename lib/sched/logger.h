// The scheduler's own small logger. Events are a message and label/value pairs:
//
//   cron: 2024/07/05 12:10:08 wake, now=2024-07-05T12:10:08+08:00
//
// The default logger prints errors only; info events need a logger made with
// log_info = true.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/base/format.h"
#include "lib/sched/cron_time.h"

namespace vorq::sched {

// One value of a log event. Times stay times so that a logger can print them its own
// way; everything else travels as its %v text.
class LogValue {
 public:
  LogValue(const Time& t) : value_(t) {}
  template <class T>
  LogValue(const T& v) : value_(format::Sprintf("%v", v)) {}

  const std::variant<std::string, Time>& value() const { return value_; }

 private:
  std::variant<std::string, Time> value_;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Infof(std::string_view msg, const std::vector<LogValue>& values) = 0;
  // By convention the first value is the error.
  virtual void Errorf(std::string_view msg, const std::vector<LogValue>& values) = 0;
};

// Receives one formatted event, without a line end.
using Printer = std::function<void(const std::string& text)>;

// Formats events as "msg, label=value, label=value" with times in RFC 3339 form; an
// unpaired last value is appended alone. Info events are printed only with log_info.
std::shared_ptr<Logger> PrintfLogger(Printer printer, bool log_info = false);

// Standard output, each line led by "cron: " and the local date and time; no info events.
std::shared_ptr<Logger> DefaultLogger();
// Prints nothing.
std::shared_ptr<Logger> DiscardLogger();

}  // namespace vorq::sched
