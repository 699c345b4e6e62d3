#include "src/app/scan/roots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vorq::app {
namespace {

namespace fs = std::filesystem;

TEST(GetLogicalDrives, RootFromTheSetting) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* value;
    std::string want;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/srv/stage", "/srv/stage"},
      {"/srv/stage//", "/srv/stage"},
      {"/srv/./stage/../pilot", "/srv/pilot"},
      {"stage", cwd + "/stage"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetLogicalDrives(c.value), std::vector<std::string>{c.want}) << c.value;
}

}  // namespace
}  // namespace vorq::app
