// What a scan does with each of its findings, decided for all of them before any is
// removed: one server's mistake reaches every device at once, so the system's own files
// stay, a list that would remove the system wholesale removes none of it, and a canary
// group can report without removing.
//
// "System findings" are those owned by root in a directory only root can write: no
// ordinary user can make more of them (a root-owned file hard-linked into a user's
// directory is not one), so a user cannot hold back the removal of their own files by
// making a thousand more. Findings of other users, or in directories others can write,
// are acted on whatever their number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/app/protect/protected_set.h"
#include "src/app/removal/finding_place.h"
#include "src/app/walk/result_map.h"
#include "src/config/settings.h"

namespace vorq::app {

// The settings that decide what removal may do.
struct RemovalRules {
  bool report_only = false;                   // report, remove and quarantine nothing
  std::optional<uint64_t> remove_max = 1000;  // system findings one blacklist removes; nothing: no cap
};

// The settings of `settings` that change what removal does, for one info line per scan:
// "settings that change removal: report_only = true, remove_max = 50, protect = /srv/keep,
// quarantine = /var/lib/vorq/quarantine", naming only those not at their defaults; empty
// when none is.
std::string RemovalSettingsLine(const config::Settings& settings);

// What becomes of one finding.
struct PlannedFinding {
  enum Step : uint8_t {
    kAct,        // removed or quarantined
    kProtected,  // left alone: the system or the agent needs it
    kHeld,       // left alone: report only, the cap, or a protected set that could not be read
    kSettled,    // no longer what the walk matched, or gone: `settled` says which
  };
  Step step = kAct;
  FindingOutcome settled = FindingOutcome::kKept;
  bool system = false;  // owned by root in a directory only root can write
  uint32_t why = 0;     // kProtected, kHeld: index into RemovalPlan::reasons()
};

struct RemovalPlanInputs {
  RemovalRules rules;
  // Reads the protected set; called once, and only when some finding is left to act on.
  std::function<ProtectedSet()> read_set;
  // The file that keeps the count of system findings removed under one list; empty: the
  // count starts from nothing and is not kept.
  std::string count_file;
  std::string list;  // the blacklist's identity (BlacklistIdentity)
};

class RemovalPlan {
 public:
  // Decides for every finding of `findings`, reaching each through `places` and checking
  // it as removal does. Logs one warning per protected finding (`finding "/usr/bin/bash"
  // not removed: it is protected (file of the essential package bash)`), one info line
  // when report only holds them all, and one error line when the cap or an unreadable
  // protected set holds the system findings.
  static RemovalPlan Make(const ResultMap& findings, FindingLocator& places, const RemovalPlanInputs& inputs);

  const PlannedFinding& At(size_t row, size_t index) const { return planned_[row][index]; }
  bool acts() const { return acts_; }
  const std::vector<std::string>& reasons() const { return reasons_; }

  // The outcome of a finding that was acted on; system findings that went count
  // against the cap.
  void Done(size_t row, size_t index, FindingOutcome outcome);
  // Adds what went to the count of the list, when anything did; a failure is logged.
  void Commit() const;

 private:
  uint32_t Reason(std::string why);
  // Notes whether anything is left to act on, and hands the plan over.
  RemovalPlan Finish();
  // Every system finding still to act on is held for `why`.
  void HoldSystem(uint32_t why);

  std::vector<std::vector<PlannedFinding>> planned_;  // by row, as the findings
  std::vector<std::string> reasons_;
  bool acts_ = false;
  std::string count_file_;
  std::string list_;
  uint64_t removed_before_ = 0;
  uint64_t went_ = 0;  // system findings removed or quarantined
};

}  // namespace vorq::app
