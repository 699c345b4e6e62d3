#include "src/config/settings_keeper.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "src/log/logger.h"

namespace vorq::config {

SettingsKeeper::SettingsKeeper(Reader read) : read_(std::move(read)) {}

LoadedSettings SettingsKeeper::Refresh() {
  LoadedSettings reading = read_();
  std::lock_guard lock(mu_);
  // Without this, removing the file would be the same accident as a typo in it: every
  // setting back at its default, the quarantine gone.
  if (in_force_ && in_force_->file_found && !reading.settings.file_found && in_force_->file == reading.settings.file) {
    reading.problems.push_back(reading.settings.file + ": no longer there; the agent started with it");
  }
  if (reading.problems.empty()) in_force_ = std::make_shared<const Settings>(reading.settings);
  return reading;
}

std::shared_ptr<const Settings> SettingsKeeper::Read() {
  LoadedSettings reading = Refresh();
  if (reading.problems.empty()) return InForce();
  for (const std::string& problem : reading.problems) log::Error(problem);
  std::shared_ptr<const Settings> kept = InForce();
  if (!kept) return std::make_shared<const Settings>(std::move(reading.settings));
  log::Errorf("settings in %s not applied: the agent goes on with the last settings read without a problem",
              reading.settings.file);
  return kept;
}

std::shared_ptr<const Settings> SettingsKeeper::InForce() const {
  std::lock_guard lock(mu_);
  return in_force_;
}

SettingsKeeper& AgentSettings() {
  static SettingsKeeper keeper(
      [] { return LoadSettings([](const char* name) { return std::getenv(name); }, ::geteuid()); });
  return keeper;
}

}  // namespace vorq::config
