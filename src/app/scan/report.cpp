#include "src/app/scan/report.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "src/app/records/models.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

// What a row's text costs around its paths, {"Name":…,"Path":[]}, with one comma
// fewer than it has paths.
constexpr size_t kRowFrame = std::string_view(R"({"Name":,"Path":[]})").size() - 1;

// The bytes `text` takes in a report.
size_t JSONSize(std::string_view text, std::string& scratch) {
  scratch.clear();
  AppendJSONString(scratch, text);
  return scratch.size();
}

}  // namespace

Report::Report(ResultMap findings, size_t limit) : findings_(std::move(findings)) {
  const ResultMap::Rows& rows = findings_.rows();
  // What each row's frame and each path with its comma cost; a row's paths start at
  // first[row] in `costs`.
  std::vector<size_t> frames(rows.size()), first(rows.size()), costs;
  std::string scratch;
  uint64_t total = 0;  // escapes can make it many times the paths' own bytes
  for (size_t row = 0; row < rows.size(); ++row) {
    const auto& [name, paths] = rows[row];
    first[row] = costs.size();
    if (paths.empty()) continue;
    frames[row] = kRowFrame + JSONSize(name, scratch);
    total += frames[row];
    for (const std::string& path : paths) {
      costs.push_back(JSONSize(path, scratch) + 1);
      total += costs.back();
    }
  }
  if (total > limit) {
    std::vector<bool> kept(costs.size(), false);
    std::vector<bool> framed(rows.size(), false);
    size_t room = limit;
    for (const bool directories : {false, true}) {
      for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t i = 0; i < rows[row].second.size(); ++i) {
          if ((findings_.Id(row, i).type == S_IFDIR) != directories) continue;
          const size_t cost = costs[first[row] + i] + (framed[row] ? 0 : frames[row]);
          if (cost > room) continue;
          room -= cost;
          kept[first[row] + i] = true;
          framed[row] = true;
        }
      }
    }
    findings_.Retain([&](size_t row, size_t index) { return kept[first[row] + index]; });
    left_out_ = static_cast<uint64_t>(std::count(kept.begin(), kept.end(), false));
    log::Warnf(
        "%d of %d findings left out of the report, which holds at most %d bytes: they stay where they are until a "
        "later scan reports them",
        left_out_, costs.size(), limit);
  }
  for (const auto& [name, paths] : findings_) {
    if (!paths.empty()) texts_.push_back(ToJSON(name, paths));
  }
}

}  // namespace vorq::app
