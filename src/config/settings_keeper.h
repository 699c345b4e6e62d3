// The settings the agent acts on: the last reading that had no problem.
//
// A scan reads the settings once, at its start, and hands that reading down to all it does.
// A reading with a problem (an unknown key, a value that breaks its rule, a file others may
// write, or a settings file or the package's defaults file that has vanished since the
// reading in force found it) changes nothing: its problems are logged at every reading
// until they are mended, and the agent goes on with the settings it had. A typo must never widen what the agent does,
// such as turning a quarantine into removal for good.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/config/settings.h"

namespace vorq::config {

class SettingsKeeper {
 public:
  using Reader = std::function<LoadedSettings()>;
  explicit SettingsKeeper(Reader read);

  // Reads the settings; a reading without problems is in force from now on. Gives the
  // reading and its problems and logs nothing (the start-up refuses to run with any).
  LoadedSettings Refresh();

  // Refresh, with each problem logged as an error line and one more saying that the
  // settings in force stay. Gives the settings in force afterwards. Before any reading
  // without problems (tools and tests that skip the start-up's check) a reading stands as
  // read: the values that keep their refused text then make their users fail.
  std::shared_ptr<const Settings> Read();

  // Read for a check made every minute: the problems and the line after them are logged
  // only when they differ from those of the last Recheck, and one info line says when
  // they are gone. An edit's problem then shows within a minute without the same lines
  // filling the log 1,440 times a day; scans still log them at every reading.
  std::shared_ptr<const Settings> Recheck();

  // The settings in force, without reading; null before any reading without problems.
  std::shared_ptr<const Settings> InForce() const;

 private:
  // The settings to act on after `reading`; logs its problems when `log_problems`.
  std::shared_ptr<const Settings> after(LoadedSettings reading, bool log_problems);

  Reader read_;
  mutable std::mutex mu_;
  std::shared_ptr<const Settings> in_force_;
  std::mutex recheck_mu_;
  std::vector<std::string> rechecked_problems_;
};

// The agent's own: the settings file and this process's environment, for its effective user.
SettingsKeeper& AgentSettings();

}  // namespace vorq::config
