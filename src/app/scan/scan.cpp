#include "src/app/scan/scan.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/time_value.h"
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
#include "src/config/settings.h"
#include "src/db/db.h"
#include "src/log/logger.h"
#include "src/oa/blacklist_query.h"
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

// One finding per row, in the map's order; the map already holds each path once.
std::vector<std::string> ReportList(const ResultMap& findings) {
  std::vector<std::string> report;
  for (const auto& [name, paths] : findings) {
    if (!paths.empty()) report.push_back(ToJSON(WarnInfo{name, paths}));
  }
  return report;
}

// Each finding goes, or moves into the quarantine when one is set, and is logged as row
// name + path either way. A quarantine that cannot be opened as it must be leaves every
// finding where it is.
void RemoveFindings(const ResultMap& findings, FindingLocator places, const QuarantineOptions& options,
                    ScanSummary& summary) {
  std::optional<FindingRemoval> removal;
  std::optional<FindingQuarantine> quarantine;
  if (options.dir.empty()) {
    removal.emplace(std::move(places));
  } else {
    QuarantineDir dir;
    if (Error err = QuarantineDir::Open(options, dir)) {
      log::Errorf("%s; the findings stay where they are", err.message());
      return;
    }
    quarantine.emplace(std::move(places), std::move(dir));
  }
  for (size_t row = 0; row < findings.size(); ++row) {
    const auto& [name, paths] = findings.rows()[row];
    for (size_t i = 0; i < paths.size(); ++i) {
      // A directory with entries stays; that is expected.
      const FindingQuarantine::Moved moved =
          removal ? FindingQuarantine::Moved{removal->Remove(paths[i], findings.Id(row, i)), {}}
                  : quarantine->Move(name, paths[i], findings.Id(row, i));
      summary.Count(moved.outcome);
      log::Info(name + paths[i]);
      if (moved.outcome == FindingOutcome::kQuarantined) log::Infof("quarantined as %s in %s", moved.id, options.dir);
    }
  }
}

}  // namespace

Error CheckLocation() { return CheckLocation(ScanSystem()); }

Error CheckLocation(const ScanSystem& system) {
  const auto began = std::chrono::steady_clock::now();
  auto& record = config::Instance();
  // On failure the walk uses whatever list the record holds.
  CheckBlackList([&] { return oa::GetBlackList(system.transport); });

  std::vector<std::string> roots = utils::UniqueArr(GetLogicalDrives());
  log::Infof("roots: %+v", roots);
  if (roots.empty()) roots = {"/"};

  // The start is stored only once the walk has completed: a walk broken off for lack of
  // resources is no scan, and must not put off the next one.
  const TimeValue start = system.now();
  const bool incremental = CheckIncrement(start);
  const bool full = CheckFull(start);
  db::Delete("error");

  FindingLocator places(roots);  // the roots as they are before the walk
  ResultMap walked;
  WalkProgress progress;
  const config::Settings walk_settings = config::CurrentSettings();
  const bool low_priority = walk_settings.scan_priority == config::ScanPriority::kIdle;
  WalkSystem walk_system = system.walk;
  walk_system.scan_remote = walk_settings.scan_remote;
  for (const std::string& root : roots) {
    log::Infof("root: %+v", root);
    Error broken_off;
    const auto walk = [&] { walkDir(0, walked, root, root, 0, full, walk_system, broken_off, progress); };
    ProcessWalkPriority().Run(low_priority, walk);
    if (broken_off) {
      log::Errorf("scan broken off, nothing reported or removed: %+v", broken_off);
      return broken_off;
    }
  }
  // The findings: the rows that matched anything, each path once.
  ResultMap findings;
  for (size_t walked_row = 0; walked_row < walked.size(); ++walked_row) {
    const auto& [name, paths] = walked.rows()[walked_row];
    if (paths.empty()) continue;
    const size_t row = findings.Row(name);
    for (size_t i = 0; i < paths.size(); ++i) findings.Add(row, paths[i], walked.Id(walked_row, i));
  }

  if (incremental) StoreScanStart("inc", record.IncTime, start);
  // A store that never held "full" starts the 120-hour clock now, without this scan being
  // full: otherwise no scan on it would ever be full.
  if (full || !db::Has("full")) StoreScanStart("full", record.FullTime, start);

  ScanSummary summary{progress.counts()};
  summary.Found(findings);
  const auto done = [&] { log::Info(summary.Line(std::chrono::steady_clock::now() - began)); };
  const std::vector<std::string> report = ReportList(findings);
  const int64_t scan_time = system.now().UnixSeconds();
  if (Error err = oa::UpdateWarnLists(report, scan_time, system.transport)) {
    StoreValue("error", Value{{"上传失败:" + err.message()}, kOutcomeTime}, "errorValueBytes");
    done();
    return err;
  }
  if (!report.empty()) {
    const config::Settings settings = config::CurrentSettings();
    RemoveFindings(findings, std::move(places), {settings.quarantine, settings.quarantine_max}, summary);
  }
  StoreValue("warning", Value{report, scan_time}, "warnLists");
  StoreValue("error", Value{{""}, kOutcomeTime}, "errorValueBytes");
  done();
  return Error();
}

}  // namespace vorq::app
