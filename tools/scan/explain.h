// What the agent would do with each finding of a dry run, as the scan's removal plan
// decides it, without doing any of it.
#pragma once

#include <string>

#include "src/app/protect/removal_plan.h"
#include "src/app/removal/finding_place.h"
#include "src/app/walk/result_map.h"

namespace vorq::scan_tool {

// The JSON object of one finding: {"path": P, "do": D} with "why" where it says more.
// D is "remove", "quarantine" (with `quarantine` set), "protected", "held", "kept" (a
// directory with entries, a link that leads nowhere), "changed" (not what the walk saw
// any more) or "gone".
std::string ExplainFinding(const app::ResultMap& map, const app::RemovalPlan& plan, app::FindingLocator& places,
                           size_t row, size_t index, bool quarantine);

}  // namespace vorq::scan_tool
