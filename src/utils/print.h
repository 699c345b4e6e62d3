// The file helpers' messages to standard output.
#pragma once

#include <string_view>

namespace vorq::utils {

// Writes `text` to standard output at once with write(2). No stdio buffer holds it back,
// so it lands in order with the log lines (also written straight to the descriptor) and
// is not lost when a service manager ends the agent with SIGTERM.
void Print(std::string_view text);

}  // namespace vorq::utils
