// Captures the process logger's lines during a test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/log/logger.h"

namespace vorq::testkit {

class LogCapture {
 public:
  // Every level from now on goes to a fresh temporary file (and standard output).
  LogCapture();
  // Back to standard error at info level, the process-start setting.
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const;
  std::vector<std::string> Lines() const;
  // The lines at `level` whose message is exactly `message`.
  int Count(log::Level level, std::string_view message) const;
  // The lines at `level` whose message starts with `prefix`.
  int CountPrefix(log::Level level, std::string_view prefix) const;

 private:
  std::string path_;
};

}  // namespace vorq::testkit
