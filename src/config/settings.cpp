#include "src/config/settings.h"

#include <unistd.h>

#include <cstdlib>

#include "lib/base/format.h"
#include "src/config/origin.h"
#include "src/config/settings_file.h"
#include "src/config/settings_table.h"

namespace vorq::config {
namespace {

const SettingRow* FindKey(const std::string& key) {
  for (const SettingRow& row : SettingsTable()) {
    if (!row.key.empty() && row.key == key) return &row;
  }
  return nullptr;
}

// Applies the variable of `row` when it is set and not empty (empty has always meant unset).
void ApplyEnv(const SettingRow& row, const Getenv& getenv, uid_t euid, LoadedSettings& loaded) {
  const char* value = getenv(std::string(row.env).c_str());
  if (!value || !*value) return;
  if (const Error err = row.apply(value, euid, loaded.settings)) {
    // The value may be a URL with a password: no log line shows one.
    loaded.problems.push_back(format::Sprintf("%s=%q: %s", row.env, WithoutPassword(value), err.message()));
  }
}

}  // namespace

LoadedSettings LoadSettings(const Getenv& getenv, uid_t euid) {
  LoadedSettings loaded;
  Settings& settings = loaded.settings;
  settings.file = kSettingsFile;
  // The environment-only settings first: one of them names the file.
  for (const SettingRow& row : SettingsTable()) {
    if (row.key.empty()) ApplyEnv(row, getenv, euid, loaded);
  }

  SettingsFileContent file = ReadSettingsFile(settings.file, euid);
  settings.file_found = file.found;
  loaded.problems.insert(loaded.problems.end(), file.problems.begin(), file.problems.end());
  for (const SettingsFileEntry& entry : file.entries) {
    const std::string where = settings.file + ":" + std::to_string(entry.line) + ": ";
    const SettingRow* row = FindKey(entry.key);
    if (!row) {
      loaded.problems.push_back(where + format::Sprintf("unknown key %q", entry.key));
    } else if (const Error err = row->apply(entry.value, euid, settings)) {
      loaded.problems.push_back(where +
                                format::Sprintf("%s %q: %s", entry.key, WithoutPassword(entry.value), err.message()));
    }
  }

  for (const SettingRow& row : SettingsTable()) {
    if (!row.key.empty()) ApplyEnv(row, getenv, euid, loaded);
  }
  return loaded;
}

Settings CurrentSettings() {
  return LoadSettings([](const char* name) { return std::getenv(name); }, ::geteuid()).settings;
}

}  // namespace vorq::config
