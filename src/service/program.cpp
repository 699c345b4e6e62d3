#include "src/service/program.h"

#include "src/config/config.h"
#include "src/db/db.h"
#include "src/http/control_server.h"
#include "src/log/logger.h"
#include "src/service/descriptor_limit.h"

namespace vorq::service {

Error program::Start(svcman::Service&) {
  RaiseDescriptorLimit();
  auto& record = config::Instance();
  record.Lock();
  if (const Error err = db::Connect()) {
    // Without a store there is no control server; the watchdog keeps running.
    log::Errorf("vorq leveldb connect: %+v", err);
    return {};
  }
  // Serves for the life of the process, also while it waits for a free port. The store
  // stays open: a scan may be writing to it at any time until the process ends.
  http::StartHttpServer();
  if (logger_) logger_->Info("vorq service starting.");
  return {};
}

Error program::Stop(svcman::Service&) {
  if (logger_) logger_->Info("vorqvpn service stopping.");
  return {};
}

}  // namespace vorq::service
