// Every setting the agent reads, in one table: its key in the settings file, its
// environment variable, its default, its rule and what it means. The README's table
// of settings is written from this one.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "src/config/settings.h"

namespace vorq::config {

struct SettingRow {
  std::string_view key;           // in the settings file; empty for environment-only settings
  std::string_view env;           // the environment variable that overrides the file
  std::string_view default_text;  // what holds when neither gives a value
  // Stores `text` in `out`, or says which rule it breaks. `euid` is the user the agent runs as.
  Error (*apply)(const std::string& text, uid_t euid, Settings& out);
  std::string_view doc;
};

std::span<const SettingRow> SettingsTable();

}  // namespace vorq::config
