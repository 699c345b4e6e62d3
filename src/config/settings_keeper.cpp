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
  // Without this, removing a file would be the same accident as a typo in it: every
  // setting back at its default, the quarantine gone.
  const auto vanished = [&](const std::string& was, bool was_found, const std::string& is, bool is_found) {
    if (was_found && !is_found && was == is)
      reading.problems.push_back(is + ": no longer there; the agent started with it");
  };
  if (in_force_) {
    vanished(in_force_->vendor_file, in_force_->vendor_file_found, reading.settings.vendor_file,
             reading.settings.vendor_file_found);
    vanished(in_force_->file, in_force_->file_found, reading.settings.file, reading.settings.file_found);
  }
  if (reading.problems.empty()) in_force_ = std::make_shared<const Settings>(reading.settings);
  return reading;
}

std::shared_ptr<const Settings> SettingsKeeper::Read() { return after(Refresh(), true); }

std::shared_ptr<const Settings> SettingsKeeper::Recheck() {
  LoadedSettings reading = Refresh();
  bool changed = false;
  {
    std::lock_guard lock(recheck_mu_);
    changed = reading.problems != rechecked_problems_;
    if (changed) rechecked_problems_ = reading.problems;
  }
  if (changed && reading.problems.empty()) {
    log::Infof("settings in %s read without a problem again", reading.settings.file);
  }
  return after(std::move(reading), changed);
}

std::shared_ptr<const Settings> SettingsKeeper::after(LoadedSettings reading, bool log_problems) {
  if (reading.problems.empty()) return InForce();
  if (log_problems) {
    for (const std::string& problem : reading.problems) log::Error(problem);
  }
  std::shared_ptr<const Settings> kept = InForce();
  if (!kept) return std::make_shared<const Settings>(std::move(reading.settings));
  if (log_problems) {
    log::Errorf("settings in %s not applied: the agent goes on with the last settings read without a problem",
                reading.settings.file);
  }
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
