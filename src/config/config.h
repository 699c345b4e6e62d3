// The one process-wide state record, its home directory layout and its start-up.
//
// Fields that several threads change are atomics or Synced values; the paths are set
// once by Config, before any other task reads them, and never change afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/base/time_value.h"
#include "src/config/blacklist.h"
#include "src/config/synced.h"
#include "src/log/logger.h"

namespace vorq::sched {
class Cron;
}
namespace vorq::db {
class Store;
}

namespace vorq::config {

inline constexpr char kVersion[] = "1.0.2-main";

// The run status shown on the control interface.
enum VORQStatus : uint32_t {
  kStatusIdle = 0,           // no requested check is running
  kStatusExitRequested = 1,  // the process ends shortly
  kStatusChecking = 2,       // a requested check is running
};

// The process-wide state record: logger, scheduler, store, token, last blacklist, control
// port, run status, last scan times and home paths, shared by every package.
class StateRecord {
 public:
  StateRecord(const StateRecord&) = delete;
  StateRecord& operator=(const StateRecord&) = delete;

  Synced<std::shared_ptr<sched::Cron>> Sched;
  Synced<std::string> Token;
  log::Logger& Log;
  Synced<std::shared_ptr<db::Store>> Db;
  Synced<std::shared_ptr<log::LogFile>> File;
  Synced<std::shared_ptr<const ::vorq::config::BlackList>> BlackList;
  Synced<std::string> Version;
  std::atomic<int32_t> Port{0};
  std::atomic<uint32_t> Status{kStatusIdle};
  Synced<TimeValue> IncTime;
  Synced<TimeValue> FullTime;
  std::string AppPath;
  std::string LogPath;
  std::string DBPath;
  std::string PidPath;
  std::string RunPath;
  std::string ResourcePath;

  // Fills the paths from the home directory, caps and opens the log file, points the
  // logger at it (trace level, caller on, file then standard output) and reads the token.
  void Config(const std::string& home);

  // Schedules the instance watchdog (every 5 s) and takes the PID lock; ends the process
  // with status 1 when another live instance holds it. A relative PidPath throws.
  void Lock();

  // The token file: its first line is the bearer token.
  std::string TokenPath() const { return LogPath + "/au"; }

 private:
  friend StateRecord& Instance();
  StateRecord();
};

// The state record. The first call makes it (logger at info level on standard error).
StateRecord& Instance();

// The PID lock of the agent that runs from `home`.
std::string PidPathIn(const std::string& home);

// The home directory when -config is not given: VORQ_HOME, else the program path as
// invoked without its last 14 bytes (created when missing), else /tmp for a short path.
std::string HomePath(const std::string& program_path);

}  // namespace vorq::config
