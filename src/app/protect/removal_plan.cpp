#include "src/app/protect/removal_plan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "src/app/protect/removal_count.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

using Key = ProtectedSet::Key;

// Owned by root, in a directory that root owns and neither group nor others may write.
bool IsSystem(const struct stat& entry, const struct stat& dir) {
  return entry.st_uid == 0 && dir.st_uid == 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string RemovalSettingsLine(const config::Settings& settings) {
  const config::Settings defaults;
  std::string named;
  const auto name = [&](const std::string& setting) { named += (named.empty() ? "" : ", ") + setting; };
  if (settings.report_only) name("report_only = true");
  if (settings.remove_max != defaults.remove_max) {
    name("remove_max = " + (settings.remove_max ? std::to_string(*settings.remove_max) : "none"));
  }
  if (!settings.protect.empty()) {
    std::string paths;
    for (const std::string& path : settings.protect) paths += (paths.empty() ? "" : ",") + path;
    name("protect = " + paths);
  }
  if (!settings.quarantine.empty()) name("quarantine = " + settings.quarantine);
  return named.empty() ? named : "settings that change removal: " + named;
}

uint32_t RemovalPlan::Reason(std::string why) {
  reasons_.push_back(std::move(why));
  return static_cast<uint32_t>(reasons_.size() - 1);
}

void RemovalPlan::HoldSystem(uint32_t why) {
  for (std::vector<PlannedFinding>& row : planned_) {
    for (PlannedFinding& finding : row) {
      if (finding.step == PlannedFinding::kAct && finding.system) finding = {PlannedFinding::kHeld, {}, true, why};
    }
  }
}

RemovalPlan RemovalPlan::Make(const ResultMap& findings, FindingLocator& places, const RemovalPlanInputs& inputs) {
  RemovalPlan plan;
  plan.count_file_ = inputs.count_file;
  plan.list_ = inputs.list;
  size_t total = 0;
  for (const auto& [name, paths] : findings) {
    plan.planned_.emplace_back(paths.size());
    total += paths.size();
  }
  if (inputs.rules.report_only) {
    const uint32_t why = plan.Reason("report_only");
    for (auto& row : plan.planned_)
      std::fill(row.begin(), row.end(), PlannedFinding{PlannedFinding::kHeld, {}, false, why});
    log::Infof("report_only is set: %d findings reported and left where they are", total);
    return plan;
  }

  std::optional<ProtectedSet> set;
  std::vector<Key> system;  // the identities of the system findings to act on
  for (size_t row = 0; row < findings.size(); ++row) {
    const std::vector<std::string>& paths = findings.rows()[row].second;
    for (size_t i = 0; i < paths.size(); ++i) {
      PlannedFinding& finding = plan.planned_[row][i];
      const EntryId& id = findings.Id(row, i);
      const FindingPlace place = places.Locate(paths[i]);
      struct stat entry, dir;
      std::optional<FindingOutcome> settled = place.settled;
      if (!settled) settled = CheckEntry(place.dir.get(), place.name, paths[i], id, entry);
      if (!settled && ::fstat(place.dir.get(), &dir) != 0) settled = FindingOutcome::kKept;
      if (settled) {
        finding = {PlannedFinding::kSettled, *settled, false, 0};
        continue;
      }
      if (!set) set = inputs.read_set();
      if (std::string why = set->Why(place.dir.get(), id); !why.empty()) {
        log::Warnf("finding %q not removed: it is protected (%s)", paths[i], why);
        finding = {PlannedFinding::kProtected, {}, false, plan.Reason(std::move(why))};
        continue;
      }
      finding.system = IsSystem(entry, dir);
      if (finding.system) system.push_back(Key::Of(id));
    }
  }
  // A path that two rows match is one file.
  std::sort(system.begin(), system.end(),
            [](const Key& a, const Key& b) { return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino; });
  const uint64_t count = static_cast<uint64_t>(std::unique(system.begin(), system.end()) - system.begin());
  if (count > 0 && set && !set->problem().empty()) {
    log::Errorf(
        "the files the system needs could not all be read (%s): %d findings owned by root in directories "
        "only root can write are held, none of them removed or quarantined",
        set->problem(), count);
    plan.HoldSystem(plan.Reason("the protected set could not be read: " + set->problem()));
    return plan.Finish();
  }
  // Counted also without a cap, so that one set later knows what went before.
  if (count > 0 && !plan.count_file_.empty()) {
    // Counting from 0 would let the cap pass what it is there to hold, and the next
    // count written would lose what went before.
    if (Error err = ReadRemovalCount(plan.count_file_, plan.list_, plan.removed_before_)) {
      log::Errorf(
          "%s: this blacklist's removals cannot be counted; %d findings owned by root in directories only root "
          "can write are held, none of them removed or quarantined",
          err.message(), count);
      plan.HoldSystem(plan.Reason("the removal count could not be read: " + err.message()));
      return plan.Finish();
    }
  }
  if (count > 0 && inputs.rules.remove_max) {
    const uint64_t max = *inputs.rules.remove_max;
    if (plan.removed_before_ > max || count > max - plan.removed_before_) {
      log::Errorf(
          "remove_max = %d holds %d findings owned by root in directories only root can write: with the %d "
          "removed under this blacklist before, they would be %d; none of them is removed or quarantined",
          max, count, plan.removed_before_, plan.removed_before_ + count);
      plan.HoldSystem(plan.Reason("held by remove_max = " + std::to_string(max)));
    }
  }
  return plan.Finish();
}

RemovalPlan RemovalPlan::Finish() {
  for (const auto& row : planned_) {
    for (const PlannedFinding& finding : row) acts_ = acts_ || finding.step == PlannedFinding::kAct;
  }
  return std::move(*this);
}

void RemovalPlan::Done(size_t row, size_t index, FindingOutcome outcome) {
  if (!planned_[row][index].system) return;
  if (outcome == FindingOutcome::kRemoved || outcome == FindingOutcome::kQuarantined) {
    ++went_;
  }
}

void RemovalPlan::Commit() const {
  if (went_ == 0 || count_file_.empty()) return;
  if (Error err = WriteRemovalCount(count_file_, list_, removed_before_ + went_)) {
    log::Errorf("%s: this blacklist's removals are not counted", err.message());
  }
}

}  // namespace vorq::app
