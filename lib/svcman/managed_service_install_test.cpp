#include <gtest/gtest.h>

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
  return {
      "vorq", "vorq Program Service", "vorq program check daemon for quorbanex", {"-service", "run", "-config", home}};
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
    std::string platform, file;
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
       0644,
       {"/usr/bin/systemctl daemon-reload", "/usr/bin/systemctl enable vorq.service"},
       {"/usr/bin/systemctl start vorq.service", "/usr/bin/systemctl stop vorq.service",
        "/usr/bin/systemctl restart vorq.service"},
       {"/usr/bin/systemctl disable vorq.service", "/usr/bin/systemctl daemon-reload"}},
      {"upstart",
       [](const TempRoot& r, RecordingRunner& runner) {
         r.Tool("/sbin/initctl");
         r.Mkdir("/etc/init");
         UpstartAnswers(runner);
       },
       "linux-upstart",
       "/etc/init/vorq.conf",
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

    ASSERT_EQ(Control(*svc, "install"), Error());
    EXPECT_EQ(f.runner->commands, c.install);
    EXPECT_EQ(f.root.Mode(c.file), c.mode);
    EXPECT_NE(f.root.Read(c.file).find("/usr/local/bin/vorq"), std::string::npos);

    f.runner->commands.clear();
    Error again = Control(*svc, "install");
    EXPECT_NE(again.message().find(c.file + " already exists"), std::string::npos) << again.message();
    EXPECT_EQ(f.runner->commands, Lines{});

    for (const char* action : {"start", "stop", "restart"}) EXPECT_EQ(Control(*svc, action), Error());
    EXPECT_EQ(f.runner->commands, c.start);

    f.runner->commands.clear();
    EXPECT_EQ(Control(*svc, "uninstall"), Error());
    EXPECT_EQ(f.runner->commands, c.uninstall);
    EXPECT_FALSE(f.root.Exists(c.file));
    Error gone = Control(*svc, "uninstall");
    EXPECT_NE(gone.message().find("not installed"), std::string::npos) << gone.message();
  }
}

// Without update-rc.d or chkconfig the SysV links are made and removed here.
TEST(Install, SysVWithoutToolsMakesTheRcLinks) {
  Fixture f;
  f.root.Mkdir("/etc/init.d");
  for (int level = 0; level <= 6; ++level) f.root.Mkdir("/etc/rc" + std::to_string(level) + ".d");
  auto svc = f.NewService("/usr/local/bin/vorq");
  ASSERT_EQ(svc->Install(), Error());
  EXPECT_EQ(f.runner->commands, Lines{});
  for (const char* link : {"/etc/rc2.d/S50vorq", "/etc/rc3.d/S50vorq", "/etc/rc4.d/S50vorq", "/etc/rc5.d/S50vorq",
                           "/etc/rc0.d/K02vorq", "/etc/rc1.d/K02vorq", "/etc/rc6.d/K02vorq"}) {
    EXPECT_EQ(std::filesystem::read_symlink(f.root / link), "../init.d/vorq") << link;
  }
  ASSERT_EQ(svc->Uninstall(), Error());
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
  EXPECT_EQ(Control(*svc, "install"), Error("Failed to install vorq Program Service: exit status 1"));

  f.runner->commands.clear();
  EXPECT_EQ(svc->Uninstall(), Error("exit status 1"));
  EXPECT_EQ(f.runner->commands, (Lines{"/bin/systemctl disable vorq.service", "/bin/systemctl daemon-reload"}));
  EXPECT_FALSE(f.root.Exists("/etc/systemd/system/vorq.service"));

  auto nameless = f.NewService("");
  EXPECT_EQ(nameless->Install(), Error("cannot tell the path of the running program"));

  std::filesystem::remove(f.root / "/bin/systemctl");
  Error no_tool = f.NewService("/usr/local/bin/vorq")->Install();
  EXPECT_NE(no_tool.message().find("systemctl not found"), std::string::npos) << no_tool.message();
}

}  // namespace
}  // namespace vorq::svcman
