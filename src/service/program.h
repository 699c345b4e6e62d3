// The service object the service manager drives: its Start takes the PID lock, opens the
// state store and runs the control server for as long as the service lives.
#pragma once

#include <memory>
#include <string>

#include "lib/svcman/manager.h"
#include "lib/svcman/service_logger.h"

namespace vorq::service {

class program : public svcman::Interface {
 public:
  program(std::string path, std::string build) : path_(std::move(path)), build_(std::move(build)) {}

  // Where Start and Stop report; set once the service logger exists.
  void SetLogger(std::shared_ptr<svcman::ServiceLogger> logger) { logger_ = std::move(logger); }

  Error Start(svcman::Service& service) override;
  Error Stop(svcman::Service& service) override;

 private:
  std::string path_;   // the home directory
  std::string build_;  // the version
  std::shared_ptr<svcman::ServiceLogger> logger_;
};

}  // namespace vorq::service
