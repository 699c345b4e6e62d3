#include "src/service/install_notice.h"

#include "src/config/settings.h"

namespace vorq::service {

std::string UnseenSettingsNotice(const std::vector<std::string>& environment) {
  std::string names;
  for (const std::string& name : config::VariablesServicesDoNotSee(environment)) {
    names += names.empty() ? "" : ", ";
    names += name;
  }
  if (names.empty()) return "";
  return "The service will not see " + names + ": it reads its settings from " + config::kVendorSettingsFile + " and " +
         config::kSettingsFile + " only.";
}

}  // namespace vorq::service
