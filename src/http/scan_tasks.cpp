#include "src/http/scan_tasks.h"

#include <random>
#include <utility>

#include "lib/pool/pool.h"
#include "lib/sched/delay_schedule.h"
#include "lib/sched/parser.h"
#include "src/log/logger.h"

namespace vorq::http {
namespace {

constexpr char kScheduleEntry[] = "scan schedule";

int64_t UnixSeconds(const sched::Time& t) {
  return std::chrono::floor<std::chrono::seconds>(t.instant()).time_since_epoch().count();
}

}  // namespace

std::chrono::seconds DrawSplay(std::chrono::seconds splay) {
  if (splay < std::chrono::seconds(1)) return std::chrono::seconds(0);
  static std::mt19937_64 generator{std::random_device{}()};
  static std::mutex mu;
  std::lock_guard lock(mu);
  return std::chrono::seconds(std::uniform_int_distribution<int64_t>(0, splay.count() - 1)(generator));
}

std::shared_ptr<ScanTasks> ScanTasks::New(ScanFunc scan, Options options) {
  return std::make_shared<ScanTasks>(std::move(scan), std::move(options));
}

ScanTasks::ScanTasks(ScanFunc scan, Options options) : scan_(std::move(scan)), options_(std::move(options)) {}

void ScanTasks::StartUp() {
  std::chrono::seconds splay;
  {
    std::lock_guard lock(mu_);
    ++active_;
    splay = splay_;
  }
  afterSplay(splay, "start-up scan");
}

void ScanTasks::Requested() {
  {
    std::lock_guard lock(mu_);
    ++active_;
  }
  pool::Submit([self = shared_from_this()] { self->run(ScanOrigin::kRequested); });
}

void ScanTasks::Schedule(const std::string& spec, std::chrono::seconds splay) {
  {
    std::lock_guard lock(mu_);
    splay_ = splay;
    if (spec == spec_ || !options_.cron) return;
    spec_ = spec;
    // Removed and added anew: an entry's Update takes a text that does not parse for a
    // new name, and could never turn a schedule off.
    options_.cron->Remove(kScheduleEntry);
    entry_ = nullptr;
    if (!spec.empty()) {
      entry_ = options_.cron->AddHandlerFuncSync(kScheduleEntry, spec, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->activated();
      });
    }
  }
  if (spec.empty()) {
    log::Info("scan schedule: none; the agent scans at start and on request only");
  } else {
    log::Infof("scan schedule: %q, each scan after a wait below %d s", spec, splay.count());
  }
  publish();
}

std::optional<int64_t> ScanTasks::NextScan() const {
  std::lock_guard lock(mu_);
  if (!entry_) return std::nullopt;
  sched::Time next = entry_->Next();
  if (next.IsZero()) {
    // Just added: the scheduler has not given the entry its time yet. The schedule read
    // afresh gives the same one without touching the entry's own.
    const auto [schedule, err] = sched::Parser().Parse(spec_);
    if (err) return std::nullopt;
    next = schedule->Next(options_.cron->Now());
  }
  if (next.IsZero()) return std::nullopt;
  return UnixSeconds(next);
}

void ScanTasks::activated() {
  std::chrono::seconds splay;
  {
    std::unique_lock lock(mu_);
    if (active_ > 0) {
      const bool waiting = waiting_ == active_;
      lock.unlock();
      log::Infof("scheduled scan skipped: %s",
                 waiting ? "another scan is waiting out its splay" : "another scan is still running");
      publish();
      return;
    }
    ++active_;
    splay = splay_;
  }
  publish();
  afterSplay(splay, "scheduled scan");
}

void ScanTasks::afterSplay(std::chrono::seconds splay, const char* what) {
  const std::chrono::seconds wait = options_.cron ? options_.draw(splay) : std::chrono::seconds(0);
  if (wait <= std::chrono::seconds(0)) {
    pool::Submit([self = shared_from_this()] { self->run(ScanOrigin::kUnrequested); });
    return;
  }
  std::string name;
  {
    std::lock_guard lock(mu_);
    ++waiting_;
    name = "scan after splay " + std::to_string(++waits_);
  }
  log::Infof("%s in %d s, a wait drawn below the splay of %d s", what, wait.count(), splay.count());
  options_.cron->AddJob(std::make_shared<sched::OnceDelaySchedule>(wait), name, [self = shared_from_this()] {
    {
      std::lock_guard lock(self->mu_);
      --self->waiting_;
    }
    self->run(ScanOrigin::kUnrequested);
  });
}

void ScanTasks::run(ScanOrigin origin) {
  // However the scan ends, a fault included, it no longer holds scheduled scans back.
  struct Done {
    ScanTasks& tasks;
    ~Done() {
      {
        std::lock_guard lock(tasks.mu_);
        --tasks.active_;
      }
      tasks.publish();
    }
  } done{*this};
  // One scan at a time: two at once would each count the cap's removals and the
  // quarantine's room as if they were alone, and one could walk against a list the other
  // is still loading. A start request during a scan therefore waits for it.
  std::unique_lock one_at_a_time(running_, std::try_to_lock);
  if (!one_at_a_time.owns_lock()) {
    log::Info("scan waits for the scan that is running to end");
    one_at_a_time.lock();
  }
  const app::ScanResult result = RunScanTask(scan_, origin);
  if (options_.board) {
    options_.board->Scanned(result);
    if (result.settings) options_.board->SetMetricsFile(result.settings->metrics_file);
  }
}

void ScanTasks::publish() {
  if (!options_.board) return;
  options_.board->SetNextScan(NextScan());
  options_.board->Publish();
}

}  // namespace vorq::http
