// How the agent presents itself to a service manager: the name, texts and arguments that
// `-service install` writes into the service file.
#pragma once

#include <string>
#include <vector>

#include "lib/svcman/manager.h"

namespace vorq::service {

// The program's own command line for the "run" action with this home.
std::vector<std::string> RunArgs(const std::string& home);

// The service "vorq" running `-service run` with `home`, made absolute: the service
// manager starts the program from a working directory of its own.
svcman::Config ServiceDescription(const std::string& home);

}  // namespace vorq::service
