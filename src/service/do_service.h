// Carrying out the service action chosen on the command line.
#pragma once

#include <string>

namespace vorq::service {

// Runs, starts, stops, installs or uninstalls the system service, or re-launches the
// program in the background ("daemon"). "run" blocks for the life of the service.
void DoService(const std::string& home, const std::string& action);

}  // namespace vorq::service
