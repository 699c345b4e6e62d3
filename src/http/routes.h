// The control server's route table.
#pragma once

#include "src/http/router.h"
#include "src/http/scan_task.h"

namespace vorq::http {

// /exit (GET, OPTIONS), /check (POST, OPTIONS), /start (POST, OPTIONS) and /status
// (GET, OPTIONS), in that order; start requests run `scan`.
Router ControlRoutes(ScanFunc scan);

}  // namespace vorq::http
