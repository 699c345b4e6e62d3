// Carrying out the service action chosen on the command line.
#pragma once

#include <string>

#include "lib/svcman/host.h"

namespace vorq::service {

// Runs, starts, stops, installs or uninstalls the system service, passes any other
// action to the manager's generic control, or re-launches the program in the background
// ("daemon"). "run" blocks for the life of the service. Fatal set-up errors end the
// process with status 1.
void DoService(const std::string& home, const std::string& action);

// The same on a given machine (tests use a temporary root and a recording runner).
void DoServiceOn(const std::string& home, const std::string& action, svcman::Host host);

}  // namespace vorq::service
