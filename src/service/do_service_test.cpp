#include "src/service/do_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "src/service/description.h"
#include "testkit/base/service_host.h"
#include "testkit/base/temp_dir.h"

namespace vorq::service {
namespace {

using svcman::Host;
using testkit::ReadFile;
using testkit::RecordingRunner;
using testkit::TempRoot;

// root must be declared before runner, whose initialiser uses root.path(). The directory
// /run/systemd/system is the usual sign that systemd is running.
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
  for (const auto& [given, registered] : {std::pair<std::string, std::string>{".", cwd},
                                          {"rel/home/", cwd + "/rel/home"},
                                          {"/srv//vorq/x/../home/", "/srv/vorq/home"}}) {
    DoServiceOn(given, "install", m.host);
    const std::string unit = m.root.Read("/etc/systemd/system/vorq.service");
    EXPECT_NE(unit.find("\"-config\" \"" + registered + "\""), std::string::npos) << given << "\n" << unit;
    DoServiceOn(given, "uninstall", m.host);
  }
}

// Each named action ends with status 0 and one line of what was done when the manager
// did what was asked, and with status 1 and no line when it did not.
TEST(DoService, NamedActionsEndWithTheManagersAnswer) {
  using Setup = std::function<void(SystemdMachine&)>;
  const Setup installed = [](SystemdMachine& m) { DoServiceOn("/srv/vorq", "install", m.host); };
  const Setup packaged = [](SystemdMachine& m) { m.root.File("/lib/systemd/system/vorq.service", "[Service]\n"); };
  const Setup packaged_elsewhere = [&](SystemdMachine& m) {
    packaged(m);
    DoServiceOn("/srv/vorq", "install", m.host);
  };
  const struct {
    const char* name;
    Setup setup;
    std::string home, action, failing;  // a tool call holding `failing` ends with status 1
    int status;
    std::string done;
  } cases[] = {
      {"install", nullptr, "/srv/vorq", "install", "", 0,
       "installed the systemd service vorq: /etc/systemd/system/vorq.service"},
      {"install, enable refused", nullptr, "/srv/vorq", "install", " enable ", 1, ""},
      {"install, unit there", installed, "/srv/vorq", "install", "", 1, ""},
      {"install, package's unit", packaged, "/var/lib/vorq", "install", "", 0,
       "enabled the systemd service vorq: /lib/systemd/system/vorq.service (the package's unit)"},
      {"install, package's unit, its home with a slash", packaged, "/var/lib/vorq/", "install", "", 0,
       "enabled the systemd service vorq: /lib/systemd/system/vorq.service (the package's unit)"},
      {"install, package's unit, another home's command line there", packaged_elsewhere, "/var/lib/vorq", "install", "",
       1, ""},
      {"install, package's unit, another home", packaged, "/srv/vorq", "install", "", 0,
       "enabled the systemd service vorq: /lib/systemd/system/vorq.service (the package's unit), its command line "
       "set in /etc/systemd/system/vorq.service.d/command.conf"},
      {"start", installed, "/srv/vorq", "start", "", 0, "started the systemd service vorq"},
      {"start refused", installed, "/srv/vorq", "start", " start ", 1, ""},
      {"stop", installed, "/srv/vorq", "stop", "", 0, "stopped the systemd service vorq"},
      {"stop refused", installed, "/srv/vorq", "stop", " stop ", 1, ""},
      {"restart", installed, "/srv/vorq", "restart", "", 0, "restarted the systemd service vorq"},
      {"restart refused", installed, "/srv/vorq", "restart", " restart ", 1, ""},
      {"uninstall", installed, "/srv/vorq", "uninstall", "", 0,
       "uninstalled the systemd service vorq: removed /etc/systemd/system/vorq.service"},
      {"uninstall, nothing installed", nullptr, "/srv/vorq", "uninstall", "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemdMachine m;
    if (c.setup) c.setup(m);
    m.runner->commands.clear();
    m.runner->respond = [&](const std::string& line) {
      return !c.failing.empty() && line.find(c.failing) != std::string::npos
                 ? svcman::CommandResult{"", Error("exit status 1")}
                 : svcman::CommandResult{};
    };
    const ActionEnd end = DoServiceOn(c.home, c.action, m.host);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.done, c.done);
    if (c.failing.empty() && c.status == 0) {
      ASSERT_FALSE(m.runner->commands.empty());
      EXPECT_NE(m.runner->commands.back().find("systemctl "), std::string::npos) << m.runner->commands.back();
    }
  }
}

// The SysV script waits for the PID lock of the home it runs.
TEST(DoService, SysVScriptWaitsForTheHomesPidLock) {
  TempRoot root;
  root.Mkdir("/etc/init.d");
  root.Tool("/usr/sbin/update-rc.d");
  Host host;
  host.root = root.path();
  host.runner = std::make_shared<RecordingRunner>(root.path());
  host.executable = "/usr/sbin/vorq";
  EXPECT_EQ(DoServiceOn("/srv/vorq", "install", host).done, "installed the SysV init service vorq: /etc/init.d/vorq");
  EXPECT_NE(root.Read("/etc/init.d/vorq").find("\nlock_file='/srv/vorq/run/vorq.pid'\n"), std::string::npos);
}

// The package's unit runs what the agent takes for the package's command: otherwise
// installing with the package's home would write a drop-in for nothing.
TEST(DoService, PackagedUnitRunsThePackagedCommand) {
  const std::string unit = ReadFile(VORQ_PACKAGED_UNIT);
  std::string exec = kPackagedProgram;
  for (const std::string& arg : RunArgs(kPackageHome)) exec += " " + arg;
  EXPECT_NE(unit.find("\nExecStart=" + exec + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find(std::string("\nConditionPathExists=") + kPackageHome + "/logs/au\n"), std::string::npos) << unit;
}

}  // namespace
}  // namespace vorq::service
