// The status in the Prometheus text format, for node_exporter's textfile collector:
// one HELP and one TYPE line per metric, then its samples. Times are seconds since the
// epoch; a time that is not known yet (no scan, no accepted report, no list from the
// server) is 0.
//
//   vorq_info{version="1.0.2-main"} 1
//   vorq_last_scan_timestamp_seconds, vorq_last_scan_duration_seconds,
//   vorq_last_scan_success (1 when the report was accepted), vorq_last_scan_full,
//   vorq_last_scan_findings, _removed, _quarantined, _changed, _kept, _protected, _held,
//   _left_out, vorq_last_accepted_timestamp_seconds, vorq_next_scan_timestamp_seconds,
//   vorq_blacklist_rows, vorq_blacklist_fetch_timestamp_seconds,
//   vorq_scans_total{outcome="accepted|refused|broken_off"} (since the process started)
#pragma once

#include <string>

#include "src/app/status/agent_status.h"

namespace vorq::app {

std::string MetricsText(const AgentStatus& status);

}  // namespace vorq::app
