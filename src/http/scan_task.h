// The scan task of the control server: what runs for the start-up scan, each accepted
// start request and each scheduled scan (scan_tasks.h decides when), and reading its
// records back from the state store.
#pragma once

#include <functional>
#include <string_view>

#include "lib/base/error.h"
#include "src/app/records/models.h"
#include "src/app/scan/scan_result.h"

namespace vorq::http {

// One scan, telling what it did. The scan also stores its outcome under "error", which
// the task logs.
using ScanFunc = std::function<app::ScanResult()>;

// Who asked for a scan.
enum class ScanOrigin {
  kUnrequested,  // the start-up scan and scheduled scans: the run status is not touched
  kRequested,    // a start request, which set the run status to 2 (checking)
};

// Runs `scan`, then logs "status: <run status>" and the stored "warning" and "error"
// records. A requested scan then moves the run status from 2 back to 0, also when the
// scan throws, so that "busy" means a requested scan is running; a status of 1 (exit
// requested) stays.
app::ScanResult RunScanTask(const ScanFunc& scan, ScanOrigin origin);

// Decodes the scan record ("warning" or "error") stored under `key` into `value`. A
// missing key or a failed read gives no bytes, which do not decode either; the decoder
// logs every failure, and `value` then holds what was decoded before it.
Error LoadValue(std::string_view key, app::Value& value);

}  // namespace vorq::http
