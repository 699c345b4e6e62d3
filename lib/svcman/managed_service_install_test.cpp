#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/svcman/manager.h"
#include "testkit/base/service_host.h"

namespace vorq::svcman {
namespace {

using testkit::RecordingRunner;
using testkit::TempRoot;

class IdleProgram final : public Interface {
 public:
  Error Start(Service&) override { return {}; }
  Error Stop(Service&) override { return {}; }
};

Config VorqConfig(const std::string& home) {
  Config config;
  config.Name = "vorq";
  config.DisplayName = "vorq Program Service";
  config.Description = "vorq program check daemon for quorbanex";
  config.Arguments = {"-service", "run", "-config", home};
  config.PackagedCommand = {"/usr/sbin/vorq", "-service", "run", "-config", "/var/lib/vorq"};
  return config;
}

struct Fixture {
  TempRoot root;
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>(root.path());
  IdleProgram program;

  std::unique_ptr<Service> NewService(const std::string& executable, const std::string& home = "/srv/vorq") {
    Host host;
    host.root = root.path();
    host.runner = runner;
    host.executable = executable;
    auto [svc, err] = New(program, VorqConfig(home), host);
    EXPECT_EQ(err, Error());
    runner->commands.clear();  // detection may have asked a tool
    return std::move(svc);
  }
};

// initctl answers like Upstart's.
void UpstartAnswers(RecordingRunner& runner) {
  runner.respond = [](const std::string& line) {
    return line.ends_with("--version") ? CommandResult{"initctl (upstart 1.12.1)\n", {}} : CommandResult{};
  };
}

using Lines = std::vector<std::string>;

TEST(Install, EachManagerGetsItsFileAndToolCalls) {
  const struct {
    const char* name;
    std::function<void(const TempRoot&, RecordingRunner&)> layout;
    std::string platform, file, title;
    mode_t mode;
    Lines install, start, uninstall;
  } cases[] = {
      {"systemd",
       [](const TempRoot& r, RecordingRunner&) {
         r.Mkdir("/run/systemd/system");
         r.Mkdir("/etc/systemd/system");
         r.Tool("/usr/bin/systemctl");
       },
       "linux-systemd",
       "/etc/systemd/system/vorq.service",
       "systemd",
       0644,
       {"/usr/bin/systemctl daemon-reload", "/usr/bin/systemctl enable vorq.service"},
       {"/usr/bin/systemctl start vorq.service",
        "/usr/bin/systemctl show --property=ConditionResult --value vorq.service",
        "/usr/bin/systemctl stop vorq.service", "/usr/bin/systemctl restart vorq.service",
        "/usr/bin/systemctl show --property=ConditionResult --value vorq.service"},
       {"/usr/bin/systemctl disable vorq.service", "/usr/bin/systemctl daemon-reload"}},
      {"upstart",
       [](const TempRoot& r, RecordingRunner& runner) {
         r.Tool("/sbin/initctl");
         r.Mkdir("/etc/init");
         UpstartAnswers(runner);
       },
       "linux-upstart",
       "/etc/init/vorq.conf",
       "Upstart",
       0644,
       {"/sbin/initctl reload-configuration"},
       {"/sbin/initctl start vorq", "/sbin/initctl stop vorq", "/sbin/initctl restart vorq"},
       {"/sbin/initctl reload-configuration"}},
      {"openrc",
       [](const TempRoot& r, RecordingRunner&) {
         r.Tool("/sbin/openrc-run");
         r.Tool("/sbin/rc-update");
         r.Tool("/sbin/rc-service");
         r.Mkdir("/etc/init.d");
       },
       "linux-openrc",
       "/etc/init.d/vorq",
       "OpenRC",
       0755,
       {"/sbin/rc-update add vorq default"},
       {"/sbin/rc-service vorq start", "/sbin/rc-service vorq stop", "/sbin/rc-service vorq restart"},
       {"/sbin/rc-update del vorq default"}},
      {"sysv with update-rc.d",
       [](const TempRoot& r, RecordingRunner&) {
         r.Tool("/usr/sbin/update-rc.d");
         r.Mkdir("/etc/init.d");
       },
       "linux-sysv",
       "/etc/init.d/vorq",
       "SysV init",
       0755,
       {"/usr/sbin/update-rc.d vorq defaults"},
       {"/etc/init.d/vorq start", "/etc/init.d/vorq stop", "/etc/init.d/vorq restart"},
       {"/usr/sbin/update-rc.d -f vorq remove"}},
      {"sysv with chkconfig",
       [](const TempRoot& r, RecordingRunner&) {
         r.Tool("/sbin/chkconfig");
         r.Mkdir("/etc/init.d");
       },
       "linux-sysv",
       "/etc/init.d/vorq",
       "SysV init",
       0755,
       {"/sbin/chkconfig --add vorq"},
       {"/etc/init.d/vorq start", "/etc/init.d/vorq stop", "/etc/init.d/vorq restart"},
       {"/sbin/chkconfig --del vorq"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.layout(f.root, *f.runner);
    auto svc = f.NewService("/usr/local/bin/vorq");
    EXPECT_EQ(svc->Platform(), c.platform);

    const std::string service = "the " + c.title + " service vorq";
    Outcome installed = Control(*svc, "install");
    ASSERT_EQ(installed.err, Error());
    EXPECT_EQ(installed.done, "installed " + service + ": " + c.file);
    EXPECT_EQ(f.runner->commands, c.install);
    EXPECT_EQ(f.root.Mode(c.file), c.mode);
    EXPECT_NE(f.root.Read(c.file).find("/usr/local/bin/vorq"), std::string::npos);

    f.runner->commands.clear();
    Outcome again = Control(*svc, "install");
    EXPECT_NE(again.err.message().find(c.file + " already exists"), std::string::npos) << again.err.message();
    EXPECT_EQ(again.done, "");
    EXPECT_EQ(f.runner->commands, Lines{});

    for (const auto& [action, done] :
         {std::pair{"start", "started "}, {"stop", "stopped "}, {"restart", "restarted "}}) {
      Outcome controlled = Control(*svc, action);
      EXPECT_EQ(controlled.err, Error());
      EXPECT_EQ(controlled.done, done + service);
    }
    EXPECT_EQ(f.runner->commands, c.start);

    f.runner->commands.clear();
    Outcome removed = Control(*svc, "uninstall");
    EXPECT_EQ(removed.err, Error());
    EXPECT_EQ(removed.done, "uninstalled " + service + ": removed " + c.file);
    EXPECT_EQ(f.runner->commands, c.uninstall);
    EXPECT_FALSE(f.root.Exists(c.file));
    Outcome gone = Control(*svc, "uninstall");
    EXPECT_NE(gone.err.message().find("not installed"), std::string::npos) << gone.err.message();
  }
}

// Without update-rc.d or chkconfig the SysV links are made and removed here.
TEST(Install, SysVWithoutToolsMakesTheRcLinks) {
  Fixture f;
  f.root.Mkdir("/etc/init.d");
  for (int level = 0; level <= 6; ++level) f.root.Mkdir("/etc/rc" + std::to_string(level) + ".d");
  auto svc = f.NewService("/usr/local/bin/vorq");
  ASSERT_EQ(svc->Install().err, Error());
  EXPECT_EQ(f.runner->commands, Lines{});
  for (const char* link : {"/etc/rc2.d/S50vorq", "/etc/rc3.d/S50vorq", "/etc/rc4.d/S50vorq", "/etc/rc5.d/S50vorq",
                           "/etc/rc0.d/K02vorq", "/etc/rc1.d/K02vorq", "/etc/rc6.d/K02vorq"}) {
    EXPECT_EQ(std::filesystem::read_symlink(f.root / link), "../init.d/vorq") << link;
  }
  ASSERT_EQ(svc->Uninstall().err, Error());
  EXPECT_FALSE(f.root.Exists("/etc/rc2.d/S50vorq"));
  EXPECT_FALSE(f.root.Exists("/etc/rc6.d/K02vorq"));
  EXPECT_FALSE(f.root.Exists("/etc/init.d/vorq"));
}

TEST(Install, FailuresAreReportedAndUninstallStillCleansUp) {
  Fixture f;
  f.root.Mkdir("/run/systemd/system");
  f.root.Mkdir("/etc/systemd/system");
  f.root.Tool("/bin/systemctl");
  f.runner->respond = [](const std::string& line) {
    return line.find(" enable ") != std::string::npos || line.find(" disable ") != std::string::npos
               ? CommandResult{"", Error("exit status 1")}
               : CommandResult{};
  };
  auto svc = f.NewService("/usr/local/bin/vorq");
  EXPECT_EQ(Control(*svc, "install").err, Error("Failed to install vorq Program Service: exit status 1"));

  f.runner->commands.clear();
  EXPECT_EQ(svc->Uninstall().err, Error("exit status 1"));
  EXPECT_EQ(f.runner->commands, (Lines{"/bin/systemctl disable vorq.service", "/bin/systemctl daemon-reload"}));
  EXPECT_FALSE(f.root.Exists("/etc/systemd/system/vorq.service"));

  auto nameless = f.NewService("");
  EXPECT_EQ(nameless->Install().err, Error("cannot tell the path of the running program"));

  std::filesystem::remove(f.root / "/bin/systemctl");
  Error no_tool = f.NewService("/usr/local/bin/vorq")->Install().err;
  EXPECT_NE(no_tool.message().find("systemctl not found"), std::string::npos) << no_tool.message();
}

// A unit of its own in /etc would shadow the package's: the package's is enabled, and
// only another command line is written, as a drop-in.
TEST(Install, SystemdEnablesThePackagesUnit) {
  const std::string drop_in = "/etc/systemd/system/vorq.service.d/command.conf";
  const std::string enabled = "enabled the systemd service vorq: ";
  const std::string disabled = "disabled the systemd service vorq: ";
  const struct {
    const char* name;
    std::string unit, executable, home;
    bool drop_in;
  } cases[] = {
      {"the package's command", "/lib/systemd/system/vorq.service", "/usr/sbin/vorq", "/var/lib/vorq", false},
      {"another home", "/usr/lib/systemd/system/vorq.service", "/usr/sbin/vorq", "/srv/vorq home", true},
      {"another program", "/lib/systemd/system/vorq.service", "/opt/vorq/vorq", "/var/lib/vorq", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.root.Mkdir("/run/systemd/system");
    f.root.Mkdir("/etc/systemd/system");
    f.root.Tool("/usr/bin/systemctl");
    f.root.File(c.unit, "[Service]\nExecStart=/usr/sbin/vorq -service run -config /var/lib/vorq\n");
    auto svc = f.NewService(c.executable, c.home);

    Outcome installed = Control(*svc, "install");
    ASSERT_EQ(installed.err, Error());
    EXPECT_FALSE(f.root.Exists("/etc/systemd/system/vorq.service"));
    const std::string unit = c.unit + " (the package's unit)";
    if (!c.drop_in) {
      EXPECT_EQ(installed.done, enabled + unit);
      EXPECT_EQ(f.runner->commands, Lines{"/usr/bin/systemctl enable vorq.service"});
      EXPECT_FALSE(f.root.Exists("/etc/systemd/system/vorq.service.d"));
    } else {
      EXPECT_EQ(installed.done, enabled + unit + ", its command line set in " + drop_in);
      EXPECT_EQ(f.runner->commands,
                (Lines{"/usr/bin/systemctl daemon-reload", "/usr/bin/systemctl enable vorq.service"}));
      EXPECT_EQ(f.root.Read(drop_in),
                "# vorq Program Service: the command line of \"-service install\", in place of the package's.\n"
                "[Unit]\n"
                "ConditionPathExists=\n"
                "\n"
                "[Service]\n"
                "ExecStart=\n"
                "ExecStart=\"" +
                    c.executable + "\" \"-service\" \"run\" \"-config\" \"" + c.home + "\"\n");
      EXPECT_EQ(f.root.Mode(drop_in), 0644u);
      f.runner->commands.clear();
      Outcome again = Control(*svc, "install");
      EXPECT_NE(again.err.message().find(drop_in + " already exists"), std::string::npos) << again.err.message();
      EXPECT_EQ(f.runner->commands, Lines{});
    }

    f.runner->commands.clear();
    Outcome removed = Control(*svc, "uninstall");
    ASSERT_EQ(removed.err, Error());
    EXPECT_EQ(removed.done, disabled + unit + (c.drop_in ? ", removed " + drop_in : ""));
    EXPECT_EQ(f.runner->commands,
              (Lines{"/usr/bin/systemctl disable vorq.service", "/usr/bin/systemctl daemon-reload"}));
    EXPECT_FALSE(f.root.Exists("/etc/systemd/system/vorq.service.d"));
    EXPECT_TRUE(f.root.Exists(c.unit));
  }

  // A unit that an earlier install wrote still shadows the package's: it is refused
  // and then removed as before.
  Fixture f;
  f.root.Mkdir("/run/systemd/system");
  f.root.Tool("/usr/bin/systemctl");
  f.root.File("/lib/systemd/system/vorq.service", "[Service]\n");
  f.root.File("/etc/systemd/system/vorq.service", "# vorq Program Service\n");
  auto svc = f.NewService("/usr/sbin/vorq", "/var/lib/vorq");
  Outcome refused = Control(*svc, "install");
  EXPECT_NE(refused.err.message().find("/etc/systemd/system/vorq.service already exists"), std::string::npos)
      << refused.err.message();
  EXPECT_EQ(f.runner->commands, Lines{});
  EXPECT_EQ(Control(*svc, "uninstall").done,
            "uninstalled the systemd service vorq: removed /etc/systemd/system/vorq.service");
  EXPECT_FALSE(f.root.Exists("/etc/systemd/system/vorq.service"));
}

// systemd's own parser takes the drop-in over the package's unit, where this machine has it.
TEST(Install, SystemdAcceptsTheDropIn) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (::access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  Fixture f;
  f.root.Mkdir("/run/systemd/system");
  f.root.Mkdir("/etc/systemd/system");
  f.root.Tool("/usr/bin/systemctl");
  f.root.Tool("/usr/sbin/vorq", "#!/bin/sh\n");
  f.root.File("/lib/systemd/system/vorq.service",
              "[Unit]\nDescription=d\nDefaultDependencies=no\nConditionPathExists=/var/lib/vorq/logs/au\n[Service]\n"
              "ExecStart=/usr/sbin/vorq -service run -config /var/lib/vorq\n");
  ASSERT_EQ(f.NewService("/usr/sbin/vorq", "/home/o'neil/$HOME \"q\" %p")->Install().err, Error());
  CommandResult verify =
      NewSystemRunner()->Run({analyze, "verify", "--man=no", "--root=" + f.root.path(), "vorq.service"});
  EXPECT_EQ(verify.err, Error());
  EXPECT_EQ(verify.output, "");
}

// systemctl succeeds when the unit's start condition (the package's token) does not
// hold: nothing started, and the action says so.
TEST(Install, SystemdStartSkippedByAConditionFails) {
  Fixture f;
  f.root.Mkdir("/run/systemd/system");
  f.root.Tool("/usr/bin/systemctl");
  f.runner->respond = [](const std::string& line) {
    return line.find(" show ") != std::string::npos ? CommandResult{"no\n", {}} : CommandResult{};
  };
  auto svc = f.NewService("/usr/sbin/vorq");
  for (const char* action : {"start", "restart"}) {
    Outcome skipped = Control(*svc, action);
    EXPECT_EQ(skipped.err, Error(std::string("Failed to ") + action +
                                 " vorq Program Service: systemd did not start vorq.service: a condition of the unit "
                                 "does not hold (systemctl status vorq.service says which)"));
    EXPECT_EQ(skipped.done, "");
  }
  EXPECT_EQ(Control(*svc, "stop").done, "stopped the systemd service vorq");
}

}  // namespace
}  // namespace vorq::svcman
