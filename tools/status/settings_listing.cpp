#include "tools/status/settings_listing.h"

#include <algorithm>

namespace vorq::status {

std::string SettingsListing(const config::LoadedSettings& loaded, const std::vector<std::string>& environment) {
  size_t width = 0;
  for (const config::SettingSource& source : loaded.sources) width = std::max(width, source.name.size());
  std::string out;
  for (const config::SettingSource& source : loaded.sources) {
    out += std::string(source.name) + std::string(width - source.name.size(), ' ') + " = " + source.text + "  (" +
           source.from + ")\n";
  }
  const std::vector<std::string> unseen = config::VariablesServicesDoNotSee(environment);
  if (!unseen.empty()) {
    std::string names;
    for (const std::string& name : unseen) names += (names.empty() ? "" : ", ") + name;
    out += "Set here, not seen by a service started by the service manager: " + names + "; it reads " +
           config::kVendorSettingsFile + " and " + config::kSettingsFile + " only.\n";
  }
  return out;
}

}  // namespace vorq::status
