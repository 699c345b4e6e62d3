// What vorq-status concludes from a status file: its exit status and the line that says why.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "src/app/status/agent_status.h"

namespace vorq::status {

enum Status : int {
  kOk = 0,        // the last report was accepted within the age allowed, and the agent runs
  kWarning = 1,   // the last scan was refused or broke off
  kCritical = 2,  // no scan ended within the age allowed, the agent does not run, or its schedule stalled
  kUnknown = 3,   // the status file cannot be read
};

// How far past its time the next scheduled scan may be before the schedule counts as
// stalled: the agent rewrites the status at every activation, even a skipped one.
inline constexpr std::chrono::hours kNextScanGrace{1};

struct Verdict {
  Status status = kUnknown;
  std::string line;  // "vorq OK: the last report was accepted 3 min ago"
};

// Judges `s` at `now` (seconds since the epoch). `running`: whether the process the
// status names is the agent that wrote it. Of several findings the gravest counts.
Verdict Judge(const app::AgentStatus& s, int64_t now, std::chrono::seconds max_age, bool running);

// "3 min ago", "2 h 5 min ago", "in 23 h 55 min", "just now".
std::string Ago(int64_t then, int64_t now);

}  // namespace vorq::status
