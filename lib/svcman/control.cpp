/*
 * Maps an action word to the matching Service call and puts the action and service.String() in
 * front of its error. An unknown word returns early, before the service is touched.
 */
#include "lib/base/format.h"
#include "lib/svcman/manager.h"

namespace vorq::svcman {

Error Control(Service& service, std::string_view action) {
  Error err;
  if (action == "start") {
    err = service.Start();
  } else if (action == "stop") {
    err = service.Stop();
  } else if (action == "restart") {
    err = service.Restart();
  } else if (action == "install") {
    err = service.Install();
  } else if (action == "uninstall") {
    err = service.Uninstall();
  } else {
    return Error(format::Sprintf("Unknown action %s", action));
  }
  if (err) return Error(format::Sprintf("Failed to %s %s: %v", action, service.String(), err));
  return {};
}

}  // namespace vorq::svcman
