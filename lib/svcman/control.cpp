#include "lib/base/format.h"
#include "lib/svcman/manager.h"

namespace vorq::svcman {

bool IsControlAction(std::string_view action) {
  for (const std::string& known : ControlAction) {
    if (action == known) return true;
  }
  return false;
}

Outcome Control(Service& service, std::string_view action) {
  Outcome outcome;
  if (action == "start") {
    outcome = service.Start();
  } else if (action == "stop") {
    outcome = service.Stop();
  } else if (action == "restart") {
    outcome = service.Restart();
  } else if (action == "install") {
    outcome = service.Install();
  } else if (action == "uninstall") {
    outcome = service.Uninstall();
  } else {
    return {"", Error(format::Sprintf("Unknown action %s", action))};
  }
  if (outcome.err) return {"", Error(format::Sprintf("Failed to %s %s: %v", action, service.String(), outcome.err))};
  return outcome;
}

}  // namespace vorq::svcman
