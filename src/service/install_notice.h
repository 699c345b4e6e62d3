// A service manager starts the agent with an environment of its own: settings given to
// `-service install` through VORQ_* variables never reach the service.
#pragma once

#include <string>
#include <vector>

namespace vorq::service {

// The line to print at install time when `environment` ("NAME=value" entries) sets any
// VORQ_* variable the service will not see; empty when there is none. VORQ_HOME is not
// among them: the home is written into the service's command line.
std::string UnseenSettingsNotice(const std::vector<std::string>& environment);

}  // namespace vorq::service
