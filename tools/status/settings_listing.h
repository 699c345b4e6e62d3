// vorq-status -settings: the settings as the agent reads them, each with where its value
// came from, for the administrator who has just edited a settings file.
#pragma once

#include <string>
#include <vector>

#include "src/config/settings.h"

namespace vorq::status {

// One line per setting, "key = value  (where)", names aligned; the line after them says
// which VORQ_* variables of `environment` a service would not see.
std::string SettingsListing(const config::LoadedSettings& loaded, const std::vector<std::string>& environment);

}  // namespace vorq::status
