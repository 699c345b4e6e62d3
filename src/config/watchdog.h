// The instance watchdog: one instance per home directory. An instance whose PID file or
// port file has been rewritten by a newer instance ends itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorq::config {

// Whether a run file names exactly `expected`: one decimal number, white space around it
// allowed. Whole values are compared, so a PID file naming 1234 does not pass for 12.
bool FileNamesNumber(std::string_view content, int64_t expected);

// One run of the watchdog job: ends the process with status 1 when the port file or the
// PID file under `run_path` names another instance than (`port`, `pid`).
void CheckInstance(const std::string& run_path, const std::string& pid_path, int32_t port, int64_t pid);

}  // namespace vorq::config
