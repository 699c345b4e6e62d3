// One complete scan: refresh the blacklist, walk the roots, report the findings, and
// remove them once the report is accepted.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "lib/base/error.h"
#include "lib/base/time_value.h"
#include "src/app/protect/protected_set.h"
#include "src/app/scan/report.h"
#include "src/app/scan/scan_result.h"
#include "src/app/walk/walk.h"
#include "src/config/settings.h"
#include "src/oa/transport.h"

namespace vorq::app {

// What a scan asks of the system, so that tests can stand in for it; the real one by default.
struct ScanSystem {
  WalkSystem walk = RealWalkSystem();
  // The wall clock: read for the scan's start, which the due checks judge by, and for the report's time.
  std::function<TimeValue()> now = TimeValue::Now;
  // The organisation server's calls.
  oa::Transport transport = oa::RealTransport();
  // The settings, read once at the scan's start: the agent's settings in force after
  // reading them again (see settings_keeper.h).
  std::function<std::shared_ptr<const config::Settings>()> settings = ReadAgentSettings;
  // The most text a report holds (report.h); tests fill a small one.
  size_t report_limit = kReportLimit;

  static std::shared_ptr<const config::Settings> ReadAgentSettings();
  // Where the files the system needs are read from, when a scan has findings to act on.
  ProtectSystem protect;
};

// Runs a scan and records its outcome in the state store:
//   accepted report  "warning" = the report and scan time, "error" = one empty text;
//                    the reported files are removed, each logged as row name + path; with
//                    the quarantine setting they move there instead (quarantine_finding.h);
//                    what the system needs stays, and the cap or report only may hold
//                    them (removal_plan.h). Findings beyond the report's bound wait for a
//                    later scan (report.h)
//   refused report   "error" = "上传失败:" + the reason, which is also returned;
//                    nothing is removed and "warning" keeps the last accepted report
// "inc" and "full", when due, are set to the scan's start once the walk has completed
// ("full" also when the store has none yet), and "error" is absent during the walk. A walk broken off for lack of
// descriptors or memory ends the scan there: nothing reported, nothing removed, "warning", "inc" and "full" as they
// were, "error" absent, and the cause logged and returned.
//
// Everything the scan does follows one reading of the settings, taken at its start.
//
// The walk runs on a thread of its own at low priority (see walk_priority.h) and says
// its counts every minute (see walk_progress.h). A scan whose walk completed ends with
// one info line of its figures (see scan_summary.h), whether the report was accepted or not.
Error CheckLocation();
// The same, through `system`.
Error CheckLocation(const ScanSystem& system);
// The same, telling in `result` what the scan did.
Error CheckLocation(const ScanSystem& system, ScanResult& result);

}  // namespace vorq::app
