#include "src/http/control_server.h"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/app/scan/scan.h"
#include "src/config/config.h"
#include "src/config/settings_keeper.h"
#include "src/http/companion.h"
#include "src/http/handlers.h"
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

ControlServer::ControlServer(int n, ScanFunc scan, PortSearch search, ServerLimits limits, ClientSystem clients)
    : n_(n),
      scan_(std::move(scan)),
      search_(std::move(search)),
      listener_(ControlRoutes(scan_, clients), limits, clients) {}

bool ControlServer::bindAndPublish(int n, bool log_failure) {
  if (Error err = listener_.Bind(kFirstPort + n)) {
    if (log_failure) log::Info(err.message());
    return false;
  }
  config::StateRecord& record = config::Instance();
  record.Port.store(kFirstPort + n);
  const std::string port_file = record.RunPath + "vorq.sock";
  log::Infof("%s: 127.0.0.1:5%04d", port_file, n);
  if (Error err = utils::FileWrite(port_file, format::Sprintf("5%04d", n))) {
    log::Warnf("port file not written, local clients cannot find the control port: %v", err);
  }
  return true;
}

bool ControlServer::pause(std::chrono::steady_clock::duration d) {
  std::unique_lock lock(mu_);
  stopped_.wait_for(lock, stop_.get_token(), d, [] { return false; });
  return !stop_.stop_requested();
}

void ControlServer::Stop() {
  stop_.request_stop();
  listener_.Stop();
}

void ControlServer::Run() {
  config::StateRecord& record = config::Instance();
  bool bound = bindAndPublish(n_, true);
  for (int tried = 1; !bound && tried < search_.tries; ++tried) bound = bindAndPublish(search_.draw(), true);

  if (Error err = NotifyCompanion(kCompanionURL, record.Status.load(), kCompanionTimeout)) {
    log::Debugf("companion not notified: %v", err);
  }
  SubmitScanTask(scan_, ScanOrigin::kStartUp);

  if (!bound) {
    const auto every = std::chrono::duration_cast<std::chrono::seconds>(search_.retry_every).count();
    log::Errorf("no control port after %d tries, every one taken: trying another every %d s", search_.tries, every);
    const std::string port_file = record.RunPath + "vorq.sock";
    // unlink removes a link planted there, never what it points to.
    if (::unlink(port_file.c_str()) != 0 && errno != ENOENT) {
      log::Warnf("old port file left in place: %v", SysError("unlink", port_file, errno));
    }
    while (!bound) {
      if (!pause(search_.retry_every)) return;
      bound = bindAndPublish(search_.draw(), false);
    }
  }
  log::Info(listener_.Serve().message());
}

ClientSystem AgentClients() {
  ClientSystem clients;
  // The settings in force: the last reading without problems, as each scan makes one.
  clients.control_users = [] {
    const std::shared_ptr<const config::Settings> settings = config::AgentSettings().InForce();
    return settings ? settings->control_users : std::vector<uid_t>{};
  };
  return clients;
}

void StartHttpServer() {
  // The scan's error is not looked at here: the scan stores its outcome under "error",
  // which the scan task logs.
  ControlServer(
      DrawPortOffset(), [] { app::CheckLocation(); }, {}, {}, AgentClients())
      .Run();
}

}  // namespace vorq::http
