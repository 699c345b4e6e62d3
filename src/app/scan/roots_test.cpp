#include "src/app/scan/roots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/base/scoped_env.h"

namespace vorq::app {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;

TEST(GetLogicalDrives, RootFromTheEnvironment) {
  {
    ScopedEnv unset("VORQ_SCAN_ROOT", nullptr);
    EXPECT_EQ(GetLogicalDrives(), std::vector<std::string>{"/"});
  }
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
  for (const auto& c : cases) {
    ScopedEnv root("VORQ_SCAN_ROOT", c.value);
    EXPECT_EQ(GetLogicalDrives(), std::vector<std::string>{c.want}) << c.value;
  }
}

}  // namespace
}  // namespace vorq::app
