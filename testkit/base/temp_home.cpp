#include "testkit/base/temp_home.h"

#include <unistd.h>

#include "testkit/base/temp_dir.h"

namespace vorq::testkit {

TempHome::TempHome(const std::string& name, bool layout) {
  const char* tmp = std::getenv("TMPDIR");
  path_ = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("vorq_e2e_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  if (layout) {
    std::filesystem::create_directories(path_ / "logs");
    std::filesystem::create_directories(path_ / "run");
  }
}

TempHome::~TempHome() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempHome::Log() const { return ReadFile((path_ / "logs" / "vorq.log").string()); }

}  // namespace vorq::testkit
