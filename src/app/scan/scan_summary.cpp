#include "src/app/scan/scan_summary.h"

#include "lib/base/format.h"

namespace vorq::app {

void ScanSummary::Found(const ResultMap& map) {
  for (const auto& [name, paths] : map) findings += paths.size();
}

void ScanSummary::Count(FindingOutcome outcome) {
  // No default: a new way for a finding to end must be given its place in the line.
  switch (outcome) {
    case FindingOutcome::kRemoved: ++removed; break;
    case FindingOutcome::kQuarantined: ++quarantined; break;
    case FindingOutcome::kChanged: ++changed; break;
    case FindingOutcome::kHeld: ++held; break;
    case FindingOutcome::kKept: ++kept; break;  // said by its own warning where it matters
    case FindingOutcome::kGone: break;          // removed already, as another row's finding
  }
}

bool ScanSummary::Count(const PlannedFinding& planned) {
  switch (planned.step) {
    case PlannedFinding::kProtected: ++protected_; return true;
    case PlannedFinding::kHeld: ++held; return true;
    case PlannedFinding::kAct:
    case PlannedFinding::kSettled: return false;
  }
  return false;
}

std::string ScanSummary::Line(std::chrono::duration<double> took) const {
  return format::Sprintf(
      "scan done: %d directories, %d entries, %d findings, %d removed, %d quarantined, %d changed, "
      "%d protected, %d held, %d left out, %d mount points passed over, %.1f s",
      walk.directories, walk.entries, findings, removed, quarantined, changed, protected_, held, left_out,
      walk.mount_points, took.count());
}

}  // namespace vorq::app
