// What the agent would do with each finding of a dry run, as the scan's removal plan
// decides it, without doing any of it.
#pragma once

#include <chrono>
#include <string>

#include "src/app/protect/removal_plan.h"
#include "src/app/removal/finding_place.h"
#include "src/app/walk/result_map.h"
#include "src/config/settings.h"

namespace vorq::scan_tool {

// The plan the agent's scan would make for the findings of `map` under `settings`, with
// the agent's home `home` (its files protected, its count of removals under the list
// `list` read) and the system's protected set; `reading_set` is set to the time reading
// the set took.
app::RemovalPlan ExplainPlan(const app::ResultMap& map, app::FindingLocator& places, const config::Settings& settings,
                             const std::string& home, const std::string& list,
                             std::chrono::steady_clock::duration& reading_set);

// The JSON object of one finding: {"path": P, "do": D} with "why" where it says more.
// D is "remove", "quarantine" (with `quarantine` set), "protected", "held", "kept" (a
// directory with entries, a link that leads nowhere), "changed" (not what the walk saw
// any more) or "gone".
std::string ExplainFinding(const app::ResultMap& map, const app::RemovalPlan& plan, app::FindingLocator& places,
                           size_t row, size_t index, bool quarantine);

}  // namespace vorq::scan_tool
