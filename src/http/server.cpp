#include "src/http/server.h"

#include "src/app/scan.h"
#include "src/http/control_server.h"

namespace vorq::http {

void StartHttpServer() {
  // The scan's error is not looked at here: the scan stores its outcome under "error",
  // which the scan task logs.
  ControlServer(DrawPortOffset(), [] { app::CheckLocation(); }).Run();
}

}  // namespace vorq::http
