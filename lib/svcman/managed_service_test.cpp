#include <gtest/gtest.h>
#include <signal.h>

#include "lib/svcman/manager.h"
#include "testkit/base/service_host.h"

namespace vorq::svcman {
namespace {

using testkit::RecordingRunner;
using testkit::TempRoot;

// Records the order of the calls the service makes.
class RecordingProgram final : public Interface {
 public:
  Error Start(Service&) override {
    calls.push_back("Start");
    return start_err;
  }
  Error Stop(Service&) override {
    calls.push_back("Stop");
    return stop_err;
  }
  std::vector<std::string> calls;
  Error start_err, stop_err;
};

struct Fixture {
  TempRoot root;
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>(root.path());
  RecordingProgram program;

  std::unique_ptr<Service> NewService() {
    root.Mkdir("/run/systemd/system");
    root.Mkdir("/etc/systemd/system");
    root.Tool("/bin/systemctl");
    Host host;
    host.root = root.path();
    host.runner = runner;
    host.executable = "/usr/bin/vorq";
    host.wait_for_signal = [this] {
      program.calls.push_back("wait");
      return SIGTERM;
    };
    Config config;
    config.Name = "vorq";
    config.DisplayName = "vorq Program Service";
    config.Description = "check daemon";
    config.Arguments = {"-service", "run"};
    auto [svc, err] = New(program, config, host);
    EXPECT_EQ(err, Error());
    return std::move(svc);
  }
};

TEST(Service, RunStartsWaitsForTheSignalThenStops) {
  Fixture f;
  auto svc = f.NewService();
  f.program.stop_err = Error("stop failed");
  EXPECT_EQ(svc->Run(), Error("stop failed"));
  EXPECT_EQ(f.program.calls, (std::vector<std::string>{"Start", "wait", "Stop"}));
}

TEST(Service, RunReturnsAFailedStartAtOnce) {
  Fixture f;
  auto svc = f.NewService();
  f.program.start_err = Error("start failed");
  EXPECT_EQ(svc->Run(), Error("start failed"));
  EXPECT_EQ(f.program.calls, std::vector<std::string>{"Start"});
}

TEST(Service, ControlTakesExactlyTheListedActions) {
  EXPECT_EQ(ControlAction, (std::vector<std::string>{"start", "stop", "restart", "install", "uninstall"}));
  Fixture f;
  auto svc = f.NewService();
  for (const std::string& action : ControlAction) {
    EXPECT_TRUE(IsControlAction(action));
    EXPECT_EQ(Control(*svc, action).err, Error()) << action;
  }
  EXPECT_EQ(f.runner->commands,
            (std::vector<std::string>{"/bin/systemctl start vorq.service",
                                      "/bin/systemctl show --property=ConditionResult --value vorq.service",
                                      "/bin/systemctl stop vorq.service", "/bin/systemctl restart vorq.service",
                                      "/bin/systemctl show --property=ConditionResult --value vorq.service",
                                      "/bin/systemctl daemon-reload", "/bin/systemctl enable vorq.service",
                                      "/bin/systemctl disable vorq.service", "/bin/systemctl daemon-reload"}));

  f.runner->commands.clear();
  for (const char* action : {"Restart", "run", "daemon", "", "start "}) {
    EXPECT_FALSE(IsControlAction(action));
    EXPECT_EQ(Control(*svc, action).err, Error(std::string("Unknown action ") + action)) << action;
  }
  EXPECT_TRUE(f.runner->commands.empty());
}

TEST(Service, NewRefusesDescriptionsTheFilesCannotHold) {
  RecordingProgram program;
  const struct {
    const char *name, *display, *description;
  } bad[] = {
      {"", "d", "d"},      {"../etc/passwd", "d", "d"}, {"vorq service", "d", "d"},
      {"-vorq", "d", "d"}, {"vorq", "two\nlines", "d"}, {"vorq", "d", "two\nlines"},
  };
  for (const auto& b : bad) {
    Config config;
    config.Name = b.name;
    config.DisplayName = b.display;
    config.Description = b.description;
    auto [svc, err] = New(program, config, Host{});
    EXPECT_TRUE(err) << config.Name << " / " << config.DisplayName << " / " << config.Description;
    EXPECT_FALSE(svc);
  }
}

}  // namespace
}  // namespace vorq::svcman
