// vorq: the compliance agent's entry point.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/format.h"
#include "lib/base/heap_trim.h"
#include "lib/base/process_exit.h"
#include "lib/flags/flags.h"
#include "lib/pool/options.h"
#include "lib/sched/cron.h"
#include "lib/svcman/host.h"
#include "lib/svcman/service_logger.h"
#include "src/config/agent_actions.h"
#include "src/config/config.h"
#include "src/config/home_check.h"
#include "src/config/settings_keeper.h"
#include "src/log/logger.h"
#include "src/log/throw_stack.h"
#include "src/service/do_service.h"
#include "src/service/install_notice.h"

namespace {

// A fault that unwinds the main task ends here: logged with the stack of its throw, the
// log file closed, and the process ends with status 1 so that service managers see a failure.
[[noreturn]] void Recover(const std::string& what) {
  auto& record = vorq::config::Instance();
  auto file = record.File.Load();
  vorq::log::Errorf("vorq recover err=%v, stack=%s\n", what, vorq::log::ThrowStackText());
  if (file) file->Close();
  vorq::Exit(1);
}

const char* EnvValue(const char* name) { return std::getenv(name); }

// A refusal to start is also written to the system log when a service manager started us,
// so that it shows why the service failed.
void TellServiceManager(const std::string& line) {
  if (!vorq::svcman::Interactive(::isatty(STDIN_FILENO) == 1, ::getppid(), EnvValue)) {
    vorq::svcman::NewServiceLogger(false, nullptr)->Error(line);
  }
}

// Settings that break their rules stop the agent before it does anything: one error line
// each, then status 1. Actions that only print or ask the service manager go on.
void RefuseBadSettings(const std::string& action) {
  if (!vorq::config::RunsTheAgent(action)) return;
  // This first reading is the one in force for the agent's first scan.
  const std::vector<std::string> problems = vorq::config::AgentSettings().Refresh().problems;
  if (problems.empty()) return;
  for (const std::string& problem : problems) {
    vorq::log::Error(problem);
    TellServiceManager(problem);
  }
  vorq::Exit(1);
}

// Root does not run from a home that another user could write: one line on standard
// error (and in the system log under a service manager), then status 1, before any file
// there is touched.
void RefuseUnsafeHome(const std::string& home, const std::string& action) {
  const std::string refusal = vorq::config::UnsafeHomeForRoot(home, action, ::geteuid());
  if (refusal.empty()) return;
  std::fputs((refusal + "\n").c_str(), stderr);
  TellServiceManager(refusal);
  vorq::Exit(1);
}

// Variables set for `-service install` do not reach the service: say so.
void PrintInstallNotice() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  const std::string notice = vorq::service::UnseenSettingsNotice(environment);
  if (!notice.empty()) std::fputs((notice + "\n").c_str(), stdout);
}

// What the worker pool reports (a thread it could not start, a task's fault) goes to the
// agent's log as well as to standard error.
void LogPoolReport(std::string_view message) {
  while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  vorq::log::Error(message);
}

[[noreturn]] void Run(int argc, char** argv) {
  using vorq::flags::ParseResult;
  auto& record = vorq::config::Instance();
  const std::string program = argc > 0 ? argv[0] : "vorq";

  vorq::flags::FlagSet options(program);
  std::string& home = options.String("config", "", "Config path.");
  std::string& action = options.String("service", "", "Control the system service.");
  bool& version = options.Bool("version", false, "Print version");
  bool& help = options.Bool("help", false, "Print command line usage");
  switch (options.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    case ParseResult::kOk: break;
    case ParseResult::kHelp: std::fputs(options.Usage().c_str(), stderr); vorq::Exit(0);
    case ParseResult::kError: std::fputs((options.error() + "\n" + options.Usage()).c_str(), stderr); vorq::Exit(2);
  }
  if (version) {
    std::fputs(vorq::format::Sprintf("Version: %s\n", record.Version.Load()).c_str(), stdout);
    vorq::Exit(0);
  }
  if (help) {
    std::fputs(options.Usage().c_str(), stderr);
    vorq::Exit(0);
  }
  RefuseBadSettings(action);
  if (home.empty()) home = vorq::config::HomePath(program);
  RefuseUnsafeHome(home, action);
  if (action == "install") PrintInstallNotice();
  record.Config(home);
  if (const std::string warning = vorq::config::ReadableTokenWarning(record.TokenPath()); !warning.empty()) {
    vorq::log::Warnf("%s", warning);
  }
  vorq::pool::MirrorDefaultLogger(LogPoolReport);

  if (!action.empty()) vorq::Exit(vorq::service::DoService(home, action));
  vorq::service::DoService(home, "run");
  vorq::log::Info("Exit");
  vorq::Exit(0);
}

// Process start-up before the entry point proper: the allocator's policy, before any
// thread; the scheduler, stored in the state record and started (its loop is the default
// pool's first task); the state record with its logger at info level on standard error.
void StartUp() {
  vorq::KeepHeapTrimmed();
  auto& record = vorq::config::Instance();
  auto cron = vorq::sched::New();
  record.Sched.Store(cron);
  cron->Start();
}

}  // namespace

int main(int argc, char** argv) {
  StartUp();
  vorq::config::Instance().Version.Store(vorq::config::kVersion);
  try {
    Run(argc, argv);
  } catch (const std::exception& fault) {
    Recover(fault.what());
  } catch (...) {
    Recover("unknown fault");
  }
}
