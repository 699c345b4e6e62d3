// Time texts used in reports.
#pragma once

#include <cstdint>
#include <string>

namespace vorq::utils {

// Unix seconds as local time, "2024-07-05 12:10:08".
std::string UnixToStr(int64_t seconds);

}  // namespace vorq::utils
