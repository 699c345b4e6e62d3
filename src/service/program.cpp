#include "src/service/program.h"

#include "src/config/config.h"
#include "src/db/db.h"
#include "src/http/server.h"
#include "src/log/logger.h"

namespace vorq::service {

Error program::Start(Service&) {
  auto& record = config::Instance();
  record.Lock();
  if (const Error err = db::Connect()) {
    // Without a store there is no control server; the watchdog keeps running.
    log::Errorf("vorq leveldb connect: %+v", err);
    return {};
  }
  http::StartHttpServer();
  if (logger_) logger_->Info("vorq service starting.");
  record.Db.Store(nullptr);  // the last reference closes the store
  return {};
}

Error program::Stop(Service&) {
  if (logger_) logger_->Info("vorqvpn service stopping.");
  return {};
}

}  // namespace vorq::service
