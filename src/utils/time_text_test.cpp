#include "src/utils/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorq::utils {
namespace {

TEST(UnixToStr, LocalTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(UnixToStr(1720181408), "2024-07-05 20:10:08");
  EXPECT_EQ(UnixToStr(0), "1970-01-01 08:00:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(UnixToStr(1720181408), "2024-07-05 12:10:08");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vorq::utils
