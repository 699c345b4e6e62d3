#include "src/config/config.h"

#include <fcntl.h>

#include "src/config/settings.h"
#include "src/utils/file.h"

namespace vorq::config {

StateRecord::StateRecord() : Log(log::Default()) {}

StateRecord& Instance() {
  static StateRecord record;
  return record;
}

std::string HomePath(const std::string& program_path) {
  if (std::string home = CurrentSettings().home; !home.empty()) return home;
  // The last 14 bytes of the invoked path are cut whatever they are: no separator is sought.
  constexpr size_t kSuffix = 14;
  if (program_path.size() < kSuffix) return "/tmp";
  std::string home = program_path.substr(0, program_path.size() - kSuffix);
  if (!utils::PathExists(home)) utils::CreateDir(home);
  return home;
}

std::string PidPathIn(const std::string& home) { return home + "/run/vorq.pid"; }

void StateRecord::Config(const std::string& home) {
  AppPath = home;
  LogPath = home + "/logs/";
  RunPath = home + "/run/";
  DBPath = home + "/db/";

  const std::string log_path = LogPath + "vorq.log";
  if (utils::PathExists(log_path)) utils::FileMax(log_path);
  const int fd = ::open(log_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  auto file = fd >= 0 ? std::make_shared<log::LogFile>(fd) : nullptr;
  File.Store(file);

  Log.SetReportCaller(true);
  Log.SetLevel(log::Level::Trace);
  Log.SetTeeOutput(file);

  PidPath = PidPathIn(home);
  Token.Store(utils::FileReadLine(TokenPath(), 0, 1));
}

}  // namespace vorq::config
