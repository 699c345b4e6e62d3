/*
 * Turns the action word from the command line into a call on the service object. "daemon" is
 * handled first and needs no service. Other actions build the service and its logger, and a pool
 * task prints the logger's own errors. A failure in one of the five named actions goes to the
 * service logger, while one from the generic control ends the process.
 */
#include "src/service/do_service.h"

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

void DoService(const std::string& home, const std::string& action) { DoServiceOn(home, action, svcman::SystemHost()); }

void DoServiceOn(const std::string& home, const std::string& action, svcman::Host host) {
  if (action == "daemon") {
    // The first element is the program itself; for home /srv/vorq the rest is -service run -config
    // /srv/vorq.
    std::vector<std::string> argv{host.executable};
    for (std::string& arg : RunArgs(home)) argv.push_back(std::move(arg));
    daemon::Background("", true, argv);
    return;
  }

  const svcman::Config description = ServiceDescription(home);
  program service_program(home, config::Instance().Version.Load());  // outlives svc
  // host is moved away here, so it must not be used below this line.
  auto [svc, err] = svcman::New(service_program, description, std::move(host));
  if (err) console::Fatal(err);

  auto errors = std::make_shared<svcman::ErrorQueue>(5);
  auto [logger, logger_err] = svc->Logger(errors);
  if (logger_err) console::Fatal(logger_err);
  // Must come before Run: without a logger, Start and Stop skip their messages.
  service_program.SetLogger(logger);
  // The task holds its own shared pointer, so the queue stays alive after this function returns.
  pool::Submit([errors] { PrintErrors(errors); });

  Error result;
  if (action == "run") {
    result = svc->Run();
  } else if (action == "stop") {
    result = svc->Stop();
  } else if (action == "start") {
    result = svc->Start();
  } else if (action == "install") {
    result = svc->Install();
  } else if (action == "uninstall") {
    result = svc->Uninstall();
  } else {
    // "restart" also arrives here, having no branch of its own.
    if (const Error control_err = svcman::Control(*svc, action)) {
      console::Printf("Valid actions: %q\n", svcman::ControlAction);
      console::Fatal(control_err);
    }
    return;
  }
  if (result) logger->Error(result.message());
}

}  // namespace vorq::service
