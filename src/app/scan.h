// One complete scan: refresh the blacklist, walk the roots, report the findings, and
// remove them once the report is accepted.
#pragma once

#include "lib/base/error.h"

namespace vorq::app {

// Runs a scan and records its outcome in the state store:
//   accepted report  "warning" = the report and scan time, "error" = one empty text;
//                    the found files are removed, each logged as row name + path
//   refused report   "error" = "上传失败:" + the reason, which is also returned;
//                    nothing is removed and "warning" keeps the last accepted report
// "inc" and "full" are written before the walk when due ("full" also when the store has
// none yet), and "error" is absent during the walk, so a scan that breaks off still
// counts and leaves no stale outcome.
Error CheckLocation();

}  // namespace vorq::app
