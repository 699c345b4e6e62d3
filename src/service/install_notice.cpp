/*
 * Picks the VORQ_ variables out of a list of environment entries and names them in one sentence,
 * in the order they came.
 */
#include "src/service/install_notice.h"

#include <string_view>

#include "src/config/settings.h"

namespace vorq::service {

std::string UnseenSettingsNotice(const std::vector<std::string>& environment) {
  std::string names;
  for (const std::string& entry : environment) {
    // The first "=" ends the name, so a value may contain more of them.
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals + 1 == entry.size()) continue;  // empty is unset
    const std::string_view name = std::string_view(entry).substr(0, equals);
    if (!name.starts_with("VORQ_") || name == "VORQ_HOME") continue;
    // The separator goes before every name but the first, which leaves none at the end.
    names += names.empty() ? "" : ", ";
    names += name;
  }
  if (names.empty()) return "";
  return "The service will not see " + names + ": it reads its settings from " + config::kSettingsFile + " only.";
}

}  // namespace vorq::service
