// How the agent presents itself to a service manager: the name, texts and arguments that
// `-service install` writes into the service file.
#pragma once

#include <string>
#include <vector>

#include "lib/svcman/manager.h"

namespace vorq::service {

// What the package installs: the program, and the home its systemd unit runs it with.
inline constexpr char kPackagedProgram[] = "/usr/sbin/vorq";
inline constexpr char kPackageHome[] = "/var/lib/vorq";

// The program's own command line for the "run" action with this home.
std::vector<std::string> RunArgs(const std::string& home);

// The service "vorq" running `-service run` with `home`, made absolute: the service
// manager starts the program from a working directory of its own. It names the
// package's unit command and the PID lock of that home.
svcman::Config ServiceDescription(const std::string& home);

}  // namespace vorq::service
