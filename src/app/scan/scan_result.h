// What one scan did, beside its error: for the status file and the metrics.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/base/time_value.h"
#include "src/app/scan/blacklist_load.h"
#include "src/app/scan/scan_summary.h"
#include "src/config/settings.h"

namespace vorq::app {

enum class ScanOutcome {
  kAccepted,   // the server accepted the report
  kRefused,    // the upload failed or the server refused the report: nothing removed
  kBrokenOff,  // the walk could not complete: nothing reported or removed
};

// "accepted", "refused", "broken_off".
std::string_view OutcomeName(ScanOutcome outcome);

struct ScanResult {
  std::shared_ptr<const config::Settings> settings;  // the reading the scan followed
  TimeValue started;                                 // before the blacklist was asked for
  TimeValue ended;
  std::chrono::duration<double> took{0};
  bool full = false;
  ScanOutcome outcome = ScanOutcome::kBrokenOff;
  std::string error;  // why it was refused or broke off; empty when accepted
  ScanSummary summary;
  BlackListSource blacklist = BlackListSource::kNone;
  size_t blacklist_rows = 0;  // the rows the walk matched against

  // Marks the scan as ended now, with its outcome and the error that goes with it.
  void End(ScanOutcome how, const Error& err, TimeValue at, std::chrono::duration<double> duration) {
    outcome = how;
    error = err.message();
    ended = at;
    took = duration;
  }
};

}  // namespace vorq::app
