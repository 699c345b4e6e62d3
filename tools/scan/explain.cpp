#include "tools/scan/explain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "src/app/records/models.h"

namespace vorq::scan_tool {
namespace {

using app::FindingOutcome;
using app::PlannedFinding;

// True when the directory `path` that the walk matched holds anything: removal leaves it.
bool HasEntries(app::FindingLocator& places, const std::string& path) {
  const app::FindingPlace place = places.Locate(path);
  if (place.settled) return false;
  const int fd = ::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  return any;
}

std::string Object(const std::string& path, const char* action, const std::string& why = "") {
  std::string out = "{\"path\": ";
  app::AppendJSONString(out, path);
  out += ", \"do\": \"";
  out += action;
  out += '"';
  if (!why.empty()) {
    out += ", \"why\": ";
    app::AppendJSONString(out, why);
  }
  return out + "}";
}

}  // namespace

app::RemovalPlan ExplainPlan(const app::ResultMap& map, app::FindingLocator& places, const config::Settings& settings,
                             const std::string& home, const std::string& list,
                             std::chrono::steady_clock::duration& reading_set) {
  app::RemovalPlanInputs inputs;
  inputs.rules = {settings.report_only, settings.remove_max};
  inputs.read_set = [&] {
    const auto begin = std::chrono::steady_clock::now();
    app::ProtectedSet set = app::ProtectedSet::Read(app::ProtectSystem(), app::AgentPlacesOf(home, settings));
    reading_set = std::chrono::steady_clock::now() - begin;
    return set;
  };
  inputs.count_file = home + "/db/removals";
  inputs.list = list;
  return app::RemovalPlan::Make(map, places, inputs);
}

std::string ExplainFinding(const app::ResultMap& map, const app::RemovalPlan& plan, app::FindingLocator& places,
                           size_t row, size_t index, bool quarantine) {
  const std::string& path = map.rows()[row].second[index];
  const PlannedFinding& planned = plan.At(row, index);
  switch (planned.step) {
    case PlannedFinding::kProtected: return Object(path, "protected", plan.reasons()[planned.why]);
    case PlannedFinding::kHeld: return Object(path, "held", plan.reasons()[planned.why]);
    case PlannedFinding::kSettled:
      switch (planned.settled) {
        case FindingOutcome::kChanged: return Object(path, "changed", "not what the walk saw any more");
        case FindingOutcome::kGone: return Object(path, "gone");
        default: break;
      }
      return Object(path, "kept", map.Id(row, index).type == S_IFLNK ? "a link that leads nowhere" : "out of reach");
    case PlannedFinding::kAct: break;
  }
  if (map.Id(row, index).type == S_IFDIR) {
    // Directories go as removal takes them, quarantine or not: only when empty.
    if (HasEntries(places, path)) return Object(path, "kept", "a directory with entries");
    return Object(path, "remove");
  }
  return Object(path, quarantine ? "quarantine" : "remove");
}

}  // namespace vorq::scan_tool
