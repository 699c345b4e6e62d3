// Where a scan starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorq::app {

// The roots to walk: "/" unless `scan_root` (the VORQ_SCAN_ROOT setting, for tests, demos
// and staged roll-outs) names another directory. That directory is made absolute and loses
// trailing slashes, so findings are still reported and removed by absolute paths.
std::vector<std::string> GetLogicalDrives(std::string_view scan_root);

}  // namespace vorq::app
