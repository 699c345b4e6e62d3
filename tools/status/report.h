// The few lines of vorq-status a person reads at a glance.
#pragma once

#include <cstdint>
#include <string>

#include "src/app/status/agent_status.h"

namespace vorq::status {

// The agent, its last scan with its outcome and counts, the blacklist's source and age,
// the last accepted report and the next scan, one item per line.
std::string Report(const app::AgentStatus& s, int64_t now);

}  // namespace vorq::status
