// What the agent takes from its settings outside a scan (the scan schedule and splay, the
// log level, the metrics file), and the check every minute that brings an edit of them
// in without a restart. Scans read the settings themselves, at their start.
#pragma once

#include <functional>
#include <memory>

#include "lib/sched/cron.h"
#include "src/app/status/status_board.h"
#include "src/config/settings.h"
#include "src/http/scan_tasks.h"

namespace vorq::http {

// Applies `settings` to the scans, the process logger and the status board.
void ApplySettings(const config::Settings& settings, ScanTasks& scans, app::StatusBoard& board);

// Every minute on `cron`, `read` (the agent's settings, SettingsKeeper::Recheck) and then
// `apply` with what it gives.
void WatchSettings(sched::Cron& cron, std::function<std::shared_ptr<const config::Settings>()> read,
                   std::function<void(const config::Settings&)> apply);

}  // namespace vorq::http
