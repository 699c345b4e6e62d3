/*
 * Formats Unix seconds in the time zone of the process.
 */
#include "src/utils/time_text.h"

#include <ctime>

namespace vorq::utils {

std::string UnixToStr(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // A four-digit year needs 19 characters and the closing null.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace vorq::utils
