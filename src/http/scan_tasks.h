// Every scan the agent runs starts here: the start-up scan, one for each accepted start
// request, and one for each activation of the scan schedule (the scan_schedule setting).
//
// The start-up scan and each scheduled scan first wait a time drawn anew below the
// splay (scan_splay), so that devices restarted together do not all ask the
// organisation server at once; requested scans start at once. The wait is an entry of
// the scheduler, so the control server answers meanwhile and nothing sleeps.
//
// An activation of the schedule while any scan runs or waits out its splay is skipped
// with one info line: a slow scan must not pile up more behind it. Start requests keep
// their own rule (the run status), as before; a start request that comes while another
// scan runs waits for it to end, since scans run one at a time.
//
// After each scan (and whenever the schedule moves) the status board, when there is
// one, takes in what happened and publishes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/sched/cron.h"
#include "src/app/status/status_board.h"
#include "src/http/scan_task.h"

namespace vorq::http {

// A wait below `splay`, uniform over its whole seconds (none below one second).
std::chrono::seconds DrawSplay(std::chrono::seconds splay);

struct ScanTasksOptions {
  // Holds the schedule's entry and the splay waits; null: no schedule, no waits.
  std::shared_ptr<sched::Cron> cron;
  std::function<std::chrono::seconds(std::chrono::seconds)> draw = DrawSplay;
  std::shared_ptr<app::StatusBoard> board;  // null: no status published
};

class ScanTasks : public std::enable_shared_from_this<ScanTasks> {
 public:
  using Options = ScanTasksOptions;

  static std::shared_ptr<ScanTasks> New(ScanFunc scan, Options options = {});

  // The start-up scan, after its splay.
  void StartUp();
  // A start request's scan, at once, on the default pool; when it ends the run status
  // goes back from 2 (checking) to 0 (see RunScanTask).
  void Requested();
  // Scans on `spec` from now on (empty: none), each after a wait below `splay`, which
  // also holds for a start-up scan not yet started. The entry is removed and added anew
  // when the spec changes; the same spec again changes nothing. `spec` has passed the
  // settings' check.
  void Schedule(const std::string& spec, std::chrono::seconds splay);

  // The schedule's next activation in seconds since the epoch, before its splay.
  std::optional<int64_t> NextScan() const;

  // Use New.
  ScanTasks(ScanFunc scan, Options options);

 private:
  void activated();
  // Runs the scan after a wait drawn below `splay`, counted as active meanwhile; `what`
  // names it in the log line about the wait.
  void afterSplay(std::chrono::seconds splay, const char* what);
  // Runs the scan on this thread; the caller has counted it as active.
  void run(ScanOrigin origin);
  void publish();

  const ScanFunc scan_;
  const Options options_;
  std::mutex running_;     // held by the scan that runs
  mutable std::mutex mu_;  // guards the members below
  int active_ = 0;         // scans running or waiting out their splay
  int waiting_ = 0;        // of them, those waiting
  uint64_t waits_ = 0;     // splay waits so far, to name their entries
  std::string spec_;
  std::chrono::seconds splay_{0};
  sched::EntryPtr entry_;
};

}  // namespace vorq::http
