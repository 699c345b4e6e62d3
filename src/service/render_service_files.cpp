// vorq-service-files ROOT EXECUTABLE HOME
//
// Writes, for every service manager the agent supports, the file that
// `EXECUTABLE -config HOME -service install` would write on a machine run by that
// manager, under ROOT/<manager>/ instead of /, and registers nothing. Prints one line
// per file: the manager's name and the file's path on the machine. The package build
// checks these files with each manager's own tools.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lib/base/format.h"
#include "lib/svcman/init_system.h"
#include "src/service/description.h"

namespace {

using namespace vorq::service;
using namespace vorq::svcman;

int Render(const std::string& root, const std::string& executable, const std::string& home) {
  const Config config = ServiceDescription(home);
  for (const auto& init : {NewSystemd(), NewSysV(), NewUpstart(), NewOpenRC()}) {
    Host host;
    host.root = root + "/" + std::string(init->Name());
    host.executable = executable;
    const std::string path = init->FilePath(config);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(HostPath(host, path)).parent_path(), ec);
    vorq::Error err = ec ? vorq::Error(vorq::format::Sprintf("mkdir for %s: %s", HostPath(host, path), ec.message()))
                         : WriteServiceFile(*init, config, host);
    if (err) {
      std::fprintf(stderr, "vorq-service-files: %s\n", err.message().c_str());
      return 1;
    }
    std::printf("%s %s\n", std::string(init->Name()).c_str(), path.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: vorq-service-files ROOT EXECUTABLE HOME\n", stderr);
    return 2;
  }
  return Render(argv[1], argv[2], argv[3]);
}
