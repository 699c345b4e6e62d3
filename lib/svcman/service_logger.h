// The service logger: where the service layer and the program write what an
// administrator should see about the service itself. Under a service manager the lines
// go to the system log (ident "vorq"); run from a terminal they go to standard error
// with the console's date-time prefix.
#pragma once

#include <memory>
#include <string_view>

#include "lib/base/error.h"
#include "lib/svcman/error_queue.h"

namespace vorq::svcman {

class ServiceLogger {
 public:
  virtual ~ServiceLogger() = default;
  // Each writes one line. An error met while writing is returned and, when the logger
  // was given a queue, also pushed there (waiting while the queue is full).
  virtual vorq::Error Error(std::string_view text) = 0;
  virtual vorq::Error Info(std::string_view text) = 0;
};

struct LoggerResult {
  std::shared_ptr<ServiceLogger> logger;
  vorq::Error err;
};

// The console logger when `interactive`, the system log otherwise. `errors` may be null.
std::shared_ptr<ServiceLogger> NewServiceLogger(bool interactive, std::shared_ptr<ErrorQueue> errors);

}  // namespace vorq::svcman
