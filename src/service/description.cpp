#include "src/service/description.h"

#include <filesystem>

#include "src/config/config.h"

namespace vorq::service {
namespace {

// A home given relative to our working directory is registered as the directory it names
// here; any home in its plain form, so that "/var/lib/vorq/" is the package's own.
std::string AbsoluteHome(const std::string& home) {
  if (home.empty()) return home;
  std::string absolute = std::filesystem::absolute(home).lexically_normal().string();
  if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

}  // namespace

std::vector<std::string> RunArgs(const std::string& home) {
  std::vector<std::string> args{"-service", "run"};
  if (!home.empty()) args.insert(args.end(), {"-config", home});
  return args;
}

svcman::Config ServiceDescription(const std::string& home) {
  const std::string absolute = AbsoluteHome(home);
  std::vector<std::string> packaged = RunArgs(kPackageHome);
  packaged.insert(packaged.begin(), kPackagedProgram);
  return {"vorq",
          "vorq Program Service",
          "vorq program check daemon for quorbanex",
          RunArgs(absolute),
          std::move(packaged),
          absolute.empty() ? "" : config::PidPathIn(absolute)};
}

}  // namespace vorq::service
