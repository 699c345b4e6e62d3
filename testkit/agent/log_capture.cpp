#include "testkit/agent/log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace vorq::testkit {
namespace {

// The start of the msg pair as the logger writes it: quoted or bare, as the text needs.
std::string MessagePair(log::Level level, std::string_view message) {
  std::string out = "level=";
  out += log::LevelName(level);
  out += " msg=";
  log::AppendLogValue(out, message);
  return out;
}

}  // namespace

LogCapture::LogCapture() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path().string() + "/log_capture_" + std::to_string(::getpid()) + "_" +
          std::to_string(counter++) + ".log";
  const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
  log::Default().SetLevel(log::Level::Trace);
  log::Default().SetTeeOutput(std::make_shared<log::LogFile>(fd));
}

LogCapture::~LogCapture() {
  log::Default().SetStderrOutput();
  log::Default().SetLevel(log::Level::Info);
  ::unlink(path_.c_str());
}

std::string LogCapture::Text() const {
  std::ifstream in(path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(Text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int LogCapture::Count(log::Level level, std::string_view message) const {
  const std::string pair = MessagePair(level, message);
  int n = 0;
  for (const auto& line : Lines()) {
    const size_t at = line.find(pair);
    if (at != std::string::npos && (at + pair.size() == line.size() || line[at + pair.size()] == ' ')) ++n;
  }
  return n;
}

int LogCapture::CountPrefix(log::Level level, std::string_view prefix) const {
  std::string pair = MessagePair(level, prefix);
  // The whole message may need quotes where the prefix alone does not, or the reverse.
  std::string other;
  if (pair.back() == '"') {
    pair.pop_back();
  } else {
    other = pair;
    other.insert(other.find("msg=") + 4, 1, '"');
  }
  int n = 0;
  for (const auto& line : Lines()) {
    n += line.find(pair) != std::string::npos || (!other.empty() && line.find(other) != std::string::npos);
  }
  return n;
}

}  // namespace vorq::testkit
