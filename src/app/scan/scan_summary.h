// The figures of one scan, said in one info line at its end, so that the log alone shows
// what each scan looked at and what it did.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "src/app/protect/removal_plan.h"
#include "src/app/removal/finding_place.h"
#include "src/app/walk/result_map.h"
#include "src/app/walk/walk_progress.h"

namespace vorq::app {

struct ScanSummary {
  WalkCounts walk;
  uint64_t findings = 0;  // as the walk found them, left out or not: a path two rows match is two
  uint64_t removed = 0;
  uint64_t quarantined = 0;
  uint64_t changed = 0;     // left alone: not what the walk matched any more
  uint64_t kept = 0;        // left in place: a directory with entries, or the system said no
  uint64_t protected_ = 0;  // left alone: the system or the agent needs it
  uint64_t held = 0;        // left alone: report only, the cap on one list's removals, or no room in the quarantine
  uint64_t left_out = 0;    // not in the report: it would have grown past its bound

  void Found(const ResultMap& findings);
  // Counts what became of one finding.
  void Count(FindingOutcome outcome);
  // Counts a finding that its plan leaves alone, protected or held; false for one that
  // is acted on or settled already, whose outcome is still to count.
  bool Count(const PlannedFinding& planned);
  // "scan done: 1204 directories, 20117 entries, 3 findings, 2 removed, 0 quarantined,
  // 1 changed, 0 protected, 0 held, 0 left out, 0 mount points passed over, 0.8 s"
  std::string Line(std::chrono::duration<double> took) const;
};

}  // namespace vorq::app
