#include "src/config/watchdog.h"

#include <unistd.h>

#include <charconv>

#include "lib/base/process_exit.h"
#include "lib/lockfile/lockfile.h"
#include "lib/sched/cron.h"
#include "src/config/config.h"
#include "src/utils/file.h"

namespace vorq::config {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string ReadText(const std::string& path) {
  const auto bytes = utils::FileReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

bool FileNamesNumber(std::string_view content, int64_t expected) {
  while (!content.empty() && IsSpace(content.front())) content.remove_prefix(1);
  while (!content.empty() && IsSpace(content.back())) content.remove_suffix(1);
  // from_chars would accept a minus sign, so "-12" would otherwise match -12.
  if (content.empty() || content.front() == '-' || content.front() == '+') return false;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(content.data(), content.data() + content.size(), value);
  // "12 34" parses as 12 but stops at the space, so the end check refuses it.
  return ec == std::errc() && end == content.data() + content.size() && value == expected;
}

void CheckInstance(const std::string& run_path, const std::string& pid_path, int32_t port, int64_t pid) {
  const std::string port_path = run_path + "vorq.sock";
  if (utils::PathExists(port_path)) {
    const std::string content = ReadText(port_path);
    // A file that exists but is empty names no number, so it ends the process too.
    if (!FileNamesNumber(content, port)) {
      log::Infof("Exit: file: %+v, port: %d", content, port);
      Exit(1);
    }
  }
  if (utils::PathExists(pid_path)) {
    if (!FileNamesNumber(ReadText(pid_path), pid)) {
      log::Infof("Exit:%d", pid);
      Exit(1);
    }
  }
}

void StateRecord::Lock() {
  if (auto cron = Sched.Load()) {
    cron->AddFunc("@every 5s",
                  [this] { CheckInstance(RunPath, PidPath, Port.load(), static_cast<int64_t>(::getpid())); });
  }
  const lockfile::Lockfile lock = lockfile::New(PidPath);
  if (const Error err = lock.TryLock()) {
    log::Infof("PID lock %s not taken: %v", PidPath, err);
    log::Infof("Exit:%d", static_cast<int64_t>(::getpid()));
    Exit(1);
  }
}

}  // namespace vorq::config
