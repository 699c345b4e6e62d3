#include "src/http/control_server.h"

#include <mutex>
#include <random>
#include <utility>

#include "lib/base/format.h"
#include "src/config/config.h"
#include "src/http/companion.h"
#include "src/http/routes.h"
#include "src/log/logger.h"
#include "src/utils/file.h"

namespace vorq::http {

namespace {
constexpr int kFirstPort = 50000;
}  // namespace

int DrawPortOffset() {
  static std::mt19937 generator{std::random_device{}()};
  static std::mutex mu;
  std::lock_guard lock(mu);
  return std::uniform_int_distribution<int>(0, 9999)(generator);
}

ControlServer::ControlServer(int n, ScanFunc scan)
    : n_(n), scan_(std::move(scan)), listener_(ControlRoutes(scan_)) {}

void ControlServer::Run() {
  config::config& record = config::Instance();
  record.Port.store(kFirstPort + n_);
  const std::string port_file = record.RunPath + "vorq.sock";
  log::Infof("%s: 127.0.0.1:5%04d", port_file, n_);
  if (Error err = utils::FileWrite(port_file, format::Sprintf("5%04d", n_))) {
    log::Warnf("port file not written, local clients cannot find the control port: %v", err);
  }
  if (Error err = NotifyCompanion(kCompanionURL, record.Status.load(), kCompanionTimeout)) {
    log::Debugf("companion not notified: %v", err);
  }
  SubmitScanTask(scan_);
  log::Info(listener_.ListenAndServe(kFirstPort + n_).message());
}

}  // namespace vorq::http
