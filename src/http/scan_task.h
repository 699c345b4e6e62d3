// The scan task of the control server: the one it submits at start-up and the one each
// accepted start request submits.
#pragma once

#include <functional>

namespace vorq::http {

// One scan. Its result is not examined here: the scan stores its outcome under "error",
// which the task logs.
using ScanFunc = std::function<void()>;

// Runs `scan`, then logs "status: <run status>" and the stored "warning" and "error"
// records. Does not change the run status.
void RunScanTask(const ScanFunc& scan);

// Hands RunScanTask(scan) to the default pool. A failed submit is not reported: the
// default pool is never closed.
void SubmitScanTask(ScanFunc scan);

}  // namespace vorq::http
