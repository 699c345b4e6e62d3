// Where a scan starts.
#pragma once

#include <string>
#include <vector>

namespace vorq::app {

// The roots to walk: "/" unless VORQ_SCAN_ROOT names another directory (for tests, demos
// and staged roll-outs). That directory is made absolute and loses trailing slashes, so
// findings are still reported and removed by absolute paths.
std::vector<std::string> GetLogicalDrives();

}  // namespace vorq::app
