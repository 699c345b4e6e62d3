#include <gtest/gtest.h>

#include "lib/svcman/init_system.h"
#include "testkit/base/service_host.h"

namespace vorq::svcman {
namespace {

using testkit::RecordingRunner;
using testkit::TempRoot;

TEST(Detect, ByTheManagersMarkers) {
  const std::string upstart_version = "initctl (upstart 1.12.1)\n";
  // The first row holds the markers of three managers at once and so checks the order; the second
  // has only the parent of systemd's marker directory, which must not count.
  const struct {
    const char* name;
    std::vector<std::string> dirs, files;
    std::string initctl_says;
    std::string_view want;
  } cases[] = {
      {"systemd", {"/run/systemd/system"}, {"/sbin/initctl", "/sbin/openrc"}, upstart_version, "systemd"},
      {"systemd's run directory without its system marker", {"/run/systemd"}, {}, "", "sysv"},
      {"upstart", {}, {"/sbin/initctl"}, upstart_version, "upstart"},
      {"an initctl that is not Upstart's", {}, {"/sbin/initctl"}, "initctl 0.1 (some other init)\n", "sysv"},
      {"openrc-run", {}, {"/sbin/openrc-run"}, "", "openrc"},
      {"openrc", {}, {"/sbin/openrc"}, "", "openrc"},
      {"nothing", {}, {}, "", "sysv"},
  };
  for (const auto& c : cases) {
    TempRoot root;
    for (const auto& dir : c.dirs) root.Mkdir(dir);
    for (const auto& file : c.files) root.Tool(file);
    auto runner = std::make_shared<RecordingRunner>(root.path());
    runner->respond = [&](const std::string& line) {
      // The line is compared without the temporary root, although Detect runs initctl by its path
      // under that root.
      return line == "/sbin/initctl --version" ? CommandResult{c.initctl_says, {}} : CommandResult{};
    };
    Host host;
    host.root = root.path();
    host.runner = runner;
    EXPECT_EQ(Detect(host)->Name(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vorq::svcman
