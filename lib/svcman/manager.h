// The service-manager layer: describes the program to whichever service manager runs
// this machine (systemd, Upstart, OpenRC or SysV init), and installs, removes, starts,
// stops and runs it as a service.
//
//   auto [svc, err] = svcman::New(program, description, svcman::SystemHost());
//   auto [done, err] = svcman::Control(*svc, "install");
//
// Every change to the machine goes through a Host: the root under which service files
// are written and markers looked for, and the runner of the manager's own tools. Tests
// hand in a temporary root and a runner that only records.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/svcman/error_queue.h"
#include "lib/svcman/host.h"
#include "lib/svcman/service_logger.h"

namespace vorq::svcman {

// How the program is described to the service manager.
struct Config {
  std::string Name;                    // file names and tool arguments: letters, digits, - _ . @
  std::string DisplayName;             // one line
  std::string Description;             // one line
  std::vector<std::string> Arguments;  // given to the running executable when the service starts
  // The command line (program, then arguments) of the systemd unit that the program's
  // package installs, when it has one: installing on such a machine enables that unit
  // and, for another command line, overrides only its command. Empty: no package unit.
  std::vector<std::string> PackagedCommand;
  // The file in which the running program records its process id once it has started
  // (its PID lock): the SysV script waits for it to tell a start from a failed one.
  // Empty: the script does not wait.
  std::string PidFile;
};

// What an action did, as one line for the administrator ("installed the systemd service
// vorq: /etc/systemd/system/vorq.service"), or why it failed.
struct Outcome {
  std::string done;
  vorq::Error err;
};

class Service;

// The program a service runs.
class Interface {
 public:
  virtual ~Interface() = default;
  // Called on the thread that calls Run; may block for the life of the service.
  virtual vorq::Error Start(Service& service) = 0;
  // Called once the process has been asked to end.
  virtual vorq::Error Stop(Service& service) = 0;
};

class Service {
 public:
  virtual ~Service() = default;

  // Calls the program's Start on this thread; when it returns, waits for SIGINT or
  // SIGTERM, then calls Stop and returns its error. A failed Start is returned at once.
  virtual vorq::Error Run() = 0;
  // Start, stop or restart the installed service through the manager's tool.
  virtual Outcome Start() = 0;
  virtual Outcome Stop() = 0;
  virtual Outcome Restart() = 0;
  // Writes the manager's service file for the running executable and the arguments,
  // then registers it with the manager's tool. Refuses to replace an existing file.
  // Under systemd, where the package's unit exists, enables that one instead.
  virtual Outcome Install() = 0;
  // Unregisters the service and removes what Install wrote.
  virtual Outcome Uninstall() = 0;

  // The logger for this service: the system log under a service manager, standard
  // error otherwise. Errors it meets while logging are also pushed to `errors`.
  virtual LoggerResult Logger(std::shared_ptr<ErrorQueue> errors) = 0;

  // "vorq Program Service" (the display name, or the name when there is none).
  virtual std::string String() const = 0;
  // The detected manager, for example "linux-systemd".
  virtual std::string Platform() const = 0;
};

struct ServiceResult {
  std::unique_ptr<Service> service;
  vorq::Error err;
};

// Detects the service manager under host.root and describes `program` to it. The
// program must outlive the service. Fails for a description the service files cannot
// hold (a bad name, a line break in the display name or description).
ServiceResult New(Interface& program, Config config, Host host);

// The actions Control accepts, in this order.
inline const std::vector<std::string> ControlAction = {"start", "stop", "restart", "install", "uninstall"};

// Carries out one of ControlAction; any other text is an error. A failure reads
// "Failed to install vorq Program Service: <why>".
Outcome Control(Service& service, std::string_view action);

// Whether `action` is one of ControlAction.
bool IsControlAction(std::string_view action);

}  // namespace vorq::svcman
