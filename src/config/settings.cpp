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

SettingSource& SourceOf(const SettingRow& row, LoadedSettings& loaded) {
  return loaded.sources[static_cast<size_t>(&row - SettingsTable().data())];
}

// Applies the variable of `row` when it is set and not empty (empty has always meant unset).
void ApplyEnv(const SettingRow& row, const Getenv& getenv, uid_t euid, LoadedSettings& loaded) {
  const char* value = getenv(std::string(row.env).c_str());
  if (!value || !*value) return;
  // The value may be a URL with a password: no log line or listing shows one.
  SourceOf(row, loaded) = {row.key.empty() ? row.env : row.key, WithoutPassword(value),
                           "variable " + std::string(row.env)};
  if (const Error err = row.apply(value, euid, loaded.settings)) {
    loaded.problems.push_back(format::Sprintf("%s=%q: %s", row.env, WithoutPassword(value), err.message()));
  }
}

// Applies the settings file at `path`; `label` goes before its name where a value's source is told.
void ApplyFile(const std::string& path, const std::string& label, uid_t euid, LoadedSettings& loaded, bool& found) {
  SettingsFileContent file = ReadSettingsFile(path, euid);
  found = file.found;
  loaded.problems.insert(loaded.problems.end(), file.problems.begin(), file.problems.end());
  for (const SettingsFileEntry& entry : file.entries) {
    const std::string line = path + ":" + std::to_string(entry.line);
    const SettingRow* row = FindKey(entry.key);
    if (!row) {
      loaded.problems.push_back(line + ": " + format::Sprintf("unknown key %q", entry.key));
      continue;
    }
    SourceOf(*row, loaded) = {row->key, WithoutPassword(entry.value), label + line};
    if (const Error err = row->apply(entry.value, euid, loaded.settings)) {
      loaded.problems.push_back(line + ": " +
                                format::Sprintf("%s %q: %s", entry.key, WithoutPassword(entry.value), err.message()));
    }
  }
}

}  // namespace

LoadedSettings LoadSettings(const Getenv& getenv, uid_t euid) {
  LoadedSettings loaded;
  Settings& settings = loaded.settings;
  settings.file = kSettingsFile;
  settings.vendor_file = kVendorSettingsFile;
  for (const SettingRow& row : SettingsTable()) {
    loaded.sources.push_back({row.key.empty() ? row.env : row.key, std::string(row.default_text)});
  }
  // The environment-only settings first: two of them name the files.
  for (const SettingRow& row : SettingsTable()) {
    if (row.key.empty()) ApplyEnv(row, getenv, euid, loaded);
  }

  ApplyFile(settings.vendor_file, "vendor file ", euid, loaded, settings.vendor_file_found);
  ApplyFile(settings.file, "", euid, loaded, settings.file_found);

  for (const SettingRow& row : SettingsTable()) {
    if (!row.key.empty()) ApplyEnv(row, getenv, euid, loaded);
  }
  return loaded;
}

Settings CurrentSettings() {
  return LoadSettings([](const char* name) { return std::getenv(name); }, ::geteuid()).settings;
}

std::vector<std::string> VariablesServicesDoNotSee(const std::vector<std::string>& environment) {
  std::vector<std::string> names;
  for (const std::string& entry : environment) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals + 1 == entry.size()) continue;  // empty is unset
    std::string name = entry.substr(0, equals);
    if (name.starts_with("VORQ_") && name != "VORQ_HOME") names.push_back(std::move(name));
  }
  return names;
}

}  // namespace vorq::config
