#include "src/service/do_service.h"

#include <cstdio>

#include "lib/base/console.h"
#include "lib/daemon/daemon.h"
#include "lib/pool/pool.h"
#include "src/config/config.h"
#include "src/service/description.h"
#include "src/service/program.h"

namespace vorq::service {
namespace {

// The service logger's own errors, printed on the console for the life of the process.
void PrintErrors(const std::shared_ptr<svcman::ErrorQueue>& errors) {
  for (;;) {
    if (const Error err = errors->Pop()) console::Println(err);
  }
}

}  // namespace

int DoService(const std::string& home, const std::string& action) {
  const ActionEnd end = DoServiceOn(home, action, svcman::SystemHost());
  if (!end.done.empty()) std::fputs((end.done + "\n").c_str(), stdout);
  return end.status;
}

ActionEnd DoServiceOn(const std::string& home, const std::string& action, svcman::Host host) {
  if (action == "daemon") {
    std::vector<std::string> argv{host.executable};
    for (std::string& arg : RunArgs(home)) argv.push_back(std::move(arg));
    daemon::Background("", true, argv);
    return {};
  }

  const svcman::Config description = ServiceDescription(home);
  program service_program(home, config::Instance().Version.Load());  // outlives svc
  auto [svc, err] = svcman::New(service_program, description, std::move(host));
  if (err) console::Fatal(err);

  auto errors = std::make_shared<svcman::ErrorQueue>(5);
  auto [logger, logger_err] = svc->Logger(errors);
  if (logger_err) console::Fatal(logger_err);
  service_program.SetLogger(logger);
  pool::Submit([errors] { PrintErrors(errors); });

  if (action == "run") {
    if (const Error run_err = svc->Run()) logger->Error(run_err.message());
    return {};
  }
  const svcman::Outcome outcome = svcman::Control(*svc, action);
  if (!svcman::IsControlAction(action)) {
    console::Printf("Valid actions: %q\n", svcman::ControlAction);
    console::Fatal(outcome.err);
  }
  if (outcome.err) {
    logger->Error(outcome.err.message());
    return {};
  }
  return {0, outcome.done};
}

}  // namespace vorq::service
