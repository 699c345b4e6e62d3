#include "src/log/logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/base/process_exit.h"
#include "lib/base/time_value.h"
#include "src/utils/file.h"

namespace vorq::log {
namespace {

constexpr std::string_view kLevelNames[] = {"panic", "fatal", "error", "warning", "info", "debug", "trace"};

bool WriteAll(int fd, std::string_view data, int* error) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool IsBare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

}  // namespace

std::string_view LevelName(Level level) {
  const int i = static_cast<int>(level);
  return i >= 0 && i <= 6 ? kLevelNames[i] : "unknown";
}

LogFile::~LogFile() { Close(); }

std::string LogFile::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  const int fd = fd_.load();
  if (fd < 0) return std::strerror(EINVAL);
  // The size is checked at every line: a loop of requests that each log a long report
  // must not fill the disk between two restarts. A failed cut still lets the line through.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size + static_cast<off_t>(data.size()) > utils::kLogLimit) {
    utils::KeepNewestLines(fd);
  }
  int error = 0;
  if (!WriteAll(fd, data, &error)) return std::strerror(error);
  return {};
}

void LogFile::Close() {
  std::lock_guard lock(mu_);
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

Logger::Logger() {
  // Lines still buffered nowhere: every line is written whole with write(2). The hook
  // only makes sure a line being written by another thread is finished first.
  AtProcessExit([] { std::lock_guard lock(Default().mu_); });
}

void Logger::SetTeeOutput(std::shared_ptr<LogFile> file) {
  std::lock_guard lock(mu_);
  tee_ = true;
  file_ = std::move(file);
}

void Logger::SetStderrOutput() {
  std::lock_guard lock(mu_);
  tee_ = false;
  file_.reset();
}

std::string QualifiedFunction(std::string_view sig) {
  // Cut the parameter list: the first '(' outside template brackets that is not part of
  // a "(anonymous namespace)" or lambda marker.
  int angle = 0;
  size_t end = sig.size();
  for (size_t i = 0; i < sig.size(); ++i) {
    char c = sig[i];
    if (c == '<')
      ++angle;
    else if (c == '>')
      angle = angle > 0 ? angle - 1 : 0;
    else if (c == '(' && angle == 0) {
      if (sig.substr(i).starts_with("(anonymous namespace)")) {
        i += std::string_view("(anonymous namespace)").size() - 1;
        continue;
      }
      end = i;
      break;
    }
  }
  std::string_view head = sig.substr(0, end);
  // Drop the return type: the name starts after the last blank outside brackets.
  angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<')
      ++angle;
    else if (c == '>')
      angle = angle > 0 ? angle - 1 : 0;
    else if (c == ' ' && angle == 0 && !head.substr(0, i).ends_with("(anonymous"))
      start = i + 1;
  }
  return std::string(head.substr(start));
}

void AppendLogValue(std::string& out, std::string_view value) {
  for (char c : value) {
    if (!IsBare(c)) {
      out += format::Quote(value);
      return;
    }
  }
  out += value;
}

std::string Logger::FormatLine(Level level, std::string_view head, std::string_view text,
                               const std::source_location& where, std::string_view time_text) const {
  // Joined only for a head or a cut: an ordinary message is not copied before the line.
  std::string joined;
  std::string_view message = text;
  if (!head.empty() || text.size() > kMessageLimit) {
    joined = format::Clip(head, text, kMessageLimit);
    message = joined;
  }
  std::string line;
  line.reserve(96 + message.size());
  line += "time=";
  AppendLogValue(line, time_text);
  line += " level=";
  line += LevelName(level);
  if (!message.empty()) {
    line += " msg=";
    AppendLogValue(line, message);
  }
  if (report_caller_.load()) {
    line += " func=";
    AppendLogValue(line, QualifiedFunction(where.function_name()));
    line += " file=";
    AppendLogValue(line, std::string(where.file_name()) + ":" + std::to_string(where.line()));
  }
  return line;
}

void Logger::Log(Level level, std::string_view head, std::string_view text, const std::source_location& where) {
  if (!Enabled(level)) return;
  std::string line = FormatLine(level, head, text, where, TimeValue::Now().RFC3339());
  line += '\n';
  std::lock_guard lock(mu_);
  int error = 0;
  if (!tee_) {
    WriteAll(STDERR_FILENO, line, &error);
    return;
  }
  std::string failure = file_ ? file_->Write(line) : std::strerror(EINVAL);
  if (!failure.empty()) {
    std::string report = format::Sprintf("Failed to write to log, %v\n", failure);
    WriteAll(STDERR_FILENO, report, &error);
    return;
  }
  WriteAll(STDOUT_FILENO, line, &error);
}

Logger& Default() {
  static Logger logger;
  return logger;
}

void Trace(std::string_view message, std::source_location where) { Default().Log(Level::Trace, message, where); }
void Info(std::string_view message, std::source_location where) { Default().Log(Level::Info, message, where); }
void Info(std::string_view head, std::string_view text, std::source_location where) {
  Default().Log(Level::Info, head, text, where);
}
void Error(std::string_view message, std::source_location where) { Default().Log(Level::Error, message, where); }

}  // namespace vorq::log
