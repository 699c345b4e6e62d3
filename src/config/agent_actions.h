// Which service actions run the agent itself (and so must start from a safe home and
// sound settings), as opposed to asking the service manager or printing something.
#pragma once

#include <string_view>

namespace vorq::config {

// "" (the default, run), "run", "daemon" and "install".
inline bool RunsTheAgent(std::string_view action) {
  return action.empty() || action == "run" || action == "daemon" || action == "install";
}

}  // namespace vorq::config
