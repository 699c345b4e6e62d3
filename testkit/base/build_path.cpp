#include "testkit/base/build_path.h"

#include <filesystem>
#include <stdexcept>

namespace vorq::testkit {

std::string BuildPath(std::string_view relative) {
  std::error_code error;
  // Under user-mode emulation this is still the emulated program, not the emulator.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("cannot read /proc/self/exe: " + error.message());
  return (self.parent_path() / relative).lexically_normal().string();
}

}  // namespace vorq::testkit
