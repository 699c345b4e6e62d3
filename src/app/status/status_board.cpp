#include "src/app/status/status_board.h"

#include <unistd.h>

#include <utility>

#include "src/app/status/metrics_text.h"
#include "src/config/trusted_file.h"
#include "src/log/logger.h"
#include "src/utils/replace_file.h"

namespace vorq::app {

StatusBoard::StatusBoard(std::string home, AgentStatus status) : home_(std::move(home)), status_(std::move(status)) {}

AgentStatus StatusBoard::AtStart(const std::string& home, std::string version, int64_t pid, int64_t started) {
  AgentStatus status;
  std::string text;
  bool missing = false;
  if (Error err = config::ReadTrustedFile(home + "/status.json", ::geteuid(), kMaxStatusFileBytes, text, &missing)) {
    log::Warnf("status file of the last run not taken over: %s/status.json: %s", home, err.message());
  } else if (Error bad = missing ? Error() : ParseStatusJson(text, status)) {  // missing: the home's first run
    log::Warnf("status file of the last run not taken over: %s/status.json: %s", home, bad.message());
  }
  status.version = std::move(version);
  status.pid = pid;
  status.started = started;
  status.next_scan.reset();
  status.scans = {};
  return status;
}

void StatusBoard::Scanned(const ScanResult& result) {
  std::lock_guard lock(mu_);
  LastScan scan;
  scan.started = result.started.UnixSeconds();
  scan.ended = result.ended.UnixSeconds();
  scan.seconds = result.took.count();
  scan.full = result.full;
  scan.outcome = result.outcome;
  scan.error = result.error;
  scan.summary = result.summary;
  status_.last_scan = scan;
  switch (result.outcome) {
    case ScanOutcome::kAccepted:
      ++status_.scans.accepted;
      status_.last_accepted = scan.ended;
      break;
    case ScanOutcome::kRefused: ++status_.scans.refused; break;
    case ScanOutcome::kBrokenOff: ++status_.scans.broken_off; break;
  }
  status_.blacklist.source = result.blacklist;
  status_.blacklist.rows = result.blacklist_rows;
  if (result.blacklist == BlackListSource::kServer) status_.blacklist.fetched = scan.started;
}

void StatusBoard::SetNextScan(std::optional<int64_t> next_scan) {
  std::lock_guard lock(mu_);
  status_.next_scan = next_scan;
}

void StatusBoard::SetMetricsFile(std::string path) {
  std::lock_guard lock(mu_);
  metrics_file_ = std::move(path);
}

void StatusBoard::Publish() {
  std::lock_guard lock(mu_);
  if (Error err = utils::ReplaceFile(StatusPath(), StatusJson(status_), 0644)) {
    log::Warnf("status file not written: %v", err);
  }
  if (metrics_file_.empty()) return;
  if (Error err = utils::ReplaceFile(metrics_file_, MetricsText(status_), 0644)) {
    log::Warnf("metrics file not written: %v", err);
  }
}

AgentStatus StatusBoard::Status() const {
  std::lock_guard lock(mu_);
  return status_;
}

}  // namespace vorq::app
