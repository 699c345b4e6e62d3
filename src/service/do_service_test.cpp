#include "src/service/do_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/base/service_host.h"

namespace vorq::service {
namespace {

using svcman::Host;
using testkit::RecordingRunner;
using testkit::TempRoot;

struct SystemdMachine {
  TempRoot root;
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>(root.path());
  Host host;
  SystemdMachine() {
    root.Mkdir("/run/systemd/system");
    root.Mkdir("/etc/systemd/system");
    root.Tool("/usr/bin/systemctl");
    host.root = root.path();
    host.runner = runner;
    host.executable = "/usr/sbin/vorq";
  }
};

TEST(DoService, InstallRegistersTheRunCommandWithTheHome) {
  SystemdMachine m;
  DoServiceOn("/srv/vorq home", "install", m.host);
  const std::string unit = m.root.Read("/etc/systemd/system/vorq.service");
  EXPECT_NE(unit.find("Description=vorq program check daemon for quorbanex"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"/usr/sbin/vorq\" \"-service\" \"run\" \"-config\" \"/srv/vorq home\""),
            std::string::npos)
      << unit;
  ASSERT_FALSE(m.runner->commands.empty());

  m.runner->commands.clear();
  DoServiceOn("/srv/vorq home", "uninstall", m.host);
  EXPECT_FALSE(m.root.Exists("/etc/systemd/system/vorq.service"));
}

TEST(DoService, InstallRegistersARelativeHomeAsAnAbsolutePath) {
  SystemdMachine m;
  const std::string cwd = std::filesystem::current_path().string();
  for (const auto& [given, registered] : {std::pair{".", cwd}, std::pair{"rel/home/", cwd + "/rel/home"}}) {
    DoServiceOn(given, "install", m.host);
    const std::string unit = m.root.Read("/etc/systemd/system/vorq.service");
    EXPECT_NE(unit.find("\"-config\" \"" + registered + "\""), std::string::npos) << given << "\n" << unit;
    DoServiceOn(given, "uninstall", m.host);
  }
}

TEST(DoService, ControlActionsGoThroughTheManagersTool) {
  SystemdMachine m;
  DoServiceOn("/srv/vorq", "install", m.host);
  for (const char* action : {"start", "stop", "restart"}) {
    m.runner->commands.clear();
    DoServiceOn("/srv/vorq", action, m.host);
    ASSERT_EQ(m.runner->commands.size(), 1u) << action;
    EXPECT_NE(m.runner->commands[0].find(std::string("systemctl ") + action + " vorq"), std::string::npos)
        << m.runner->commands[0];
  }
}

}  // namespace
}  // namespace vorq::service
