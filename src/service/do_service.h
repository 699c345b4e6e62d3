// Carrying out the service action chosen on the command line.
#pragma once

#include <string>

#include "lib/svcman/host.h"

namespace vorq::service {

// How an action ended: the process's exit status and, on success, the line that says
// what was done.
struct ActionEnd {
  int status = 1;
  std::string done;
};

// Runs, starts, stops, restarts, installs or uninstalls the system service, or
// re-launches the program in the background ("daemon"). "run" blocks for the life of the
// service and ends with status 1. The others end with 0 once the service manager did
// what was asked (saying so in one line on standard output) and with 1 when it did not
// (the error goes through the service logger). Fatal set-up errors and an unknown
// action end the process with status 1. Returns the exit status.
int DoService(const std::string& home, const std::string& action);

// The same on a given machine (tests use a temporary root and a recording runner),
// leaving the line to the caller.
ActionEnd DoServiceOn(const std::string& home, const std::string& action, svcman::Host host);

}  // namespace vorq::service
