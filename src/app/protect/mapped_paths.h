// The files a process has mapped, from the text of its /proc/PID/maps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorq::app {

// Each absolute path the maps text names, once, in order of first mention; a mapping of
// a file that has since been deleted names the path it had (" (deleted)" taken away).
// Anonymous and special mappings ([heap], [vdso] ...) name none.
std::vector<std::string> MappedPaths(std::string_view maps);

}  // namespace vorq::app
