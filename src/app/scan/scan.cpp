#include "src/app/scan/scan.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/time_value.h"
#include "src/app/protect/removal_count.h"
#include "src/app/protect/removal_plan.h"
#include "src/app/quarantine/quarantine_dir.h"
#include "src/app/quarantine/quarantine_finding.h"
#include "src/app/records/models.h"
#include "src/app/records/record_codec.h"
#include "src/app/removal/remove_finding.h"
#include "src/app/scan/blacklist_load.h"
#include "src/app/scan/due.h"
#include "src/app/scan/roots.h"
#include "src/app/scan/scan_summary.h"
#include "src/app/walk/result_map.h"
#include "src/app/walk/walk.h"
#include "src/app/walk/walk_priority.h"
#include "src/config/config.h"
#include "src/config/settings_keeper.h"
#include "src/db/db.h"
#include "src/log/logger.h"
#include "src/oa/blacklist_query.h"
#include "src/oa/endpoint.h"
#include "src/oa/report_upload.h"
#include "src/utils/unique_arr.h"

namespace vorq::app {
namespace {

// The DirTime of the "error" record: a fixed mark, not a time, which readers of the store expect.
constexpr int64_t kOutcomeTime = 52;

// "inc" and "full" are written even when the time cannot be encoded: an empty value
// decodes as an error later, which makes the next check due rather than never.
void StoreScanStart(const char* key, config::Synced<TimeValue>& field, const TimeValue& start) {
  field.Store(start);
  db::Insert(key, Encode(start).value_or(""));
}

void StoreValue(const char* key, const Value& value, const char* what) {
  if (const std::optional<std::string> bytes = Encode(value)) {
    db::Insert(key, *bytes);
  } else {
    log::Errorf("Check Location %s encode: %+v", what, value);
  }
}

// Each finding goes, or moves into the quarantine when one is set, and is logged as row
// name + path either way, unless the plan keeps it (removal_plan.h). A quarantine that
// cannot be opened as it must be leaves every finding where it is.
void RemoveFindings(const ResultMap& findings, FindingLocator places, const RemovalPlanInputs& inputs,
                    const QuarantineOptions& options, ScanSummary& summary) {
  RemovalPlan plan = RemovalPlan::Make(findings, places, inputs);
  std::optional<FindingRemoval> removal;
  std::optional<FindingQuarantine> quarantine;
  if (plan.acts() && options.dir.empty()) {
    removal.emplace(std::move(places));
  } else if (plan.acts()) {
    QuarantineDir dir;
    if (Error err = QuarantineDir::Open(options, dir)) {
      log::Errorf("%s; the findings stay where they are", err.message());
    } else {
      quarantine.emplace(std::move(places), std::move(dir));
    }
  }
  for (size_t row = 0; row < findings.size(); ++row) {
    const auto& [name, paths] = findings.rows()[row];
    for (size_t i = 0; i < paths.size(); ++i) {
      const PlannedFinding& planned = plan.At(row, i);
      if (summary.Count(planned)) continue;  // protected or held: said by the plan's own lines
      FindingQuarantine::Moved moved{planned.settled, {}};
      if (planned.step == PlannedFinding::kAct) {
        if (!removal && !quarantine) {  // the quarantine was refused: said in one line above
          summary.Count(FindingOutcome::kKept);
          continue;
        }
        // A directory with entries stays; that is expected.
        moved = removal ? FindingQuarantine::Moved{removal->Remove(paths[i], findings.Id(row, i)), {}}
                        : quarantine->Move(name, paths[i], findings.Id(row, i));
        plan.Done(row, i, moved.outcome);
      }
      summary.Count(moved.outcome);
      log::Info(name + paths[i]);
      if (moved.outcome == FindingOutcome::kQuarantined) log::Infof("quarantined as %s in %s", moved.id, options.dir);
    }
  }
  plan.Commit();
}

}  // namespace

std::shared_ptr<const config::Settings> ScanSystem::ReadAgentSettings() { return config::AgentSettings().Read(); }

Error CheckLocation() { return CheckLocation(ScanSystem()); }

Error CheckLocation(const ScanSystem& system) {
  ScanResult result;
  return CheckLocation(system, result);
}

Error CheckLocation(const ScanSystem& system, ScanResult& result) {
  const auto began = std::chrono::steady_clock::now();
  result.started = system.now();
  auto& record = config::Instance();
  const std::shared_ptr<const config::Settings> settings = system.settings();
  result.settings = settings;
  const oa::Server server = oa::ServerOf(*settings);
  if (const std::string line = RemovalSettingsLine(*settings); !line.empty()) log::Info(line);
  // On failure the walk uses whatever list the record holds.
  CheckBlackList([&] { return oa::GetBlackList(server, system.transport); }, &result.blacklist);
  if (const auto list = record.BlackList.Load()) result.blacklist_rows = list->QueryDiskIllegalSoftware.Rows.size();

  std::vector<std::string> roots = utils::UniqueArr(GetLogicalDrives(settings->scan_root));
  log::Infof("roots: %+v", roots);
  if (roots.empty()) roots = {"/"};

  // The start is stored only once the walk has completed: a walk broken off for lack of
  // resources is no scan, and must not put off the next one.
  const TimeValue start = system.now();
  const bool incremental = CheckIncrement(start);
  const bool full = CheckFull(start);
  result.full = full;
  db::Delete("error");

  FindingLocator places(roots);  // the roots as they are before the walk
  ResultMap walked;
  WalkProgress progress;
  const bool low_priority = settings->scan_priority == config::ScanPriority::kIdle;
  WalkSystem walk_system = system.walk;
  walk_system.scan_remote = settings->scan_remote;
  for (const std::string& root : roots) {
    log::Infof("root: %+v", root);
    Error broken_off;
    const auto walk = [&] { walkDir(0, walked, root, root, 0, full, walk_system, broken_off, progress); };
    ProcessWalkPriority().Run(low_priority, walk);
    if (broken_off) {
      log::Errorf("scan broken off, nothing reported or removed: %+v", broken_off);
      result.summary.walk = progress.counts();
      result.End(ScanOutcome::kBrokenOff, broken_off, system.now(), std::chrono::steady_clock::now() - began);
      return broken_off;
    }
  }
  if (incremental) StoreScanStart("inc", record.IncTime, start);
  // A store that never held "full" starts the 120-hour clock now, without this scan being
  // full: otherwise no scan on it would ever be full.
  if (full || !db::Has("full")) StoreScanStart("full", record.FullTime, start);

  ScanSummary summary{progress.counts()};
  summary.Found(walked);  // the walk's map holds each path of a row once
  const Report report(std::move(walked), system.report_limit);
  summary.left_out = report.left_out();
  const auto done = [&](ScanOutcome outcome, const Error& err) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    log::Info(summary.Line(took));
    result.summary = summary;
    result.End(outcome, err, system.now(), took);
  };
  const int64_t scan_time = system.now().UnixSeconds();
  if (Error err = oa::UpdateWarnLists(report.texts(), scan_time, server, system.transport)) {
    StoreValue("error", Value{{"上传失败:" + err.message()}, kOutcomeTime}, "errorValueBytes");
    done(ScanOutcome::kRefused, err);
    return err;
  }
  if (!report.texts().empty()) {
    const auto list = system.walk.blacklist();  // what the walk matched; findings come with one
    const RemovalPlanInputs plan{
        {settings->report_only, settings->remove_max},
        [&] { return ProtectedSet::Read(system.protect, AgentPlacesOf(record.AppPath, *settings)); },
        record.DBPath + "removals",
        BlacklistIdentity(*list)};
    RemoveFindings(report.findings(), std::move(places), plan, {settings->quarantine, settings->quarantine_max},
                   summary);
  }
  StoreValue("warning", Value{report.texts(), scan_time}, "warnLists");
  StoreValue("error", Value{{""}, kOutcomeTime}, "errorValueBytes");
  done(ScanOutcome::kAccepted, Error());
  return Error();
}

}  // namespace vorq::app
