#include "src/http/control_server.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "lib/base/time_value.h"
#include "lib/sched/cron.h"
#include "src/app/records/models.h"
#include "src/app/records/record_codec.h"
#include "src/app/scan/scan.h"
#include "src/app/status/status_board.h"
#include "src/config/config.h"
#include "src/config/settings_keeper.h"
#include "src/db/db.h"
#include "src/http/companion.h"
#include "src/http/handlers.h"
#include "src/http/settings_watch.h"
#include "src/log/logger.h"
#include "src/oa/endpoint.h"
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

ControlServer::ControlServer(int n, std::shared_ptr<ScanTasks> scans, PortSearch search, ServerLimits limits,
                             ClientSystem clients)
    : n_(n),
      scans_(std::move(scans)),
      search_(std::move(search)),
      listener_(ControlRoutes(scans_, clients), limits, clients) {}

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
  scans_->StartUp();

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
  config::StateRecord& record = config::Instance();
  config::SettingsKeeper& keeper = config::AgentSettings();
  const std::shared_ptr<const config::Settings> settings = keeper.Read();
  if (settings->org_url.empty()) {
    log::Warnf("org_url is not set in %s or VORQ_ORG_URL: reports go to the build's default, %s", settings->file,
               oa::BaseURL(""));
  }

  const int64_t now = TimeValue::Now().UnixSeconds();
  app::AgentStatus status = app::StatusBoard::AtStart(record.AppPath, record.Version.Load(), ::getpid(), now);
  // A home from before the status file: the last accepted report's time is stored. A fresh
  // store has none, which is no decoding error to log.
  if (!status.last_accepted) {
    const std::optional<std::string> stored = db::Select("warning");
    if (app::Value warning; stored && !app::Decode(*stored, warning) && warning.DirTime > 0)
      status.last_accepted = warning.DirTime;
  }
  auto board = std::make_shared<app::StatusBoard>(record.AppPath, std::move(status));
  // The scan's error is not looked at here: the scan stores its outcome under "error",
  // which the scan task logs, and tells the rest in its result.
  const auto scans = ScanTasks::New(
      [] {
        app::ScanResult result;
        app::CheckLocation(app::ScanSystem(), result);
        return result;
      },
      {.cron = record.Sched.Load(), .board = board});
  // Weak: the scans hold the scheduler, whose entry holds this.
  const auto apply = [weak = std::weak_ptr<ScanTasks>(scans), board](const config::Settings& s) {
    if (const auto live = weak.lock()) ApplySettings(s, *live, *board);
  };
  apply(*settings);
  if (const auto cron = record.Sched.Load())
    WatchSettings(
        *cron, [&keeper] { return keeper.Recheck(); }, apply);
  board->SetNextScan(scans->NextScan());
  board->Publish();
  ControlServer(DrawPortOffset(), scans, {}, {}, AgentClients()).Run();
}

}  // namespace vorq::http
