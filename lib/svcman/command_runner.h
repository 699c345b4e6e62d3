// Runs the service manager's tools. A command is an argument vector handed to the
// program as it is: no shell ever sees it, so no path or name can change what runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace vorq::svcman {

struct CommandResult {
  std::string output;  // standard output and standard error together
  Error err;           // also set when the command ends with a status other than 0
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs argv[0] (a path) with `argv` and waits for it to end.
  virtual CommandResult Run(const std::vector<std::string>& argv) = 0;
};

// The runner that really starts the commands.
std::shared_ptr<CommandRunner> NewSystemRunner();

}  // namespace vorq::svcman
