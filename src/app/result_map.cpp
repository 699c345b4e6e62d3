#include "src/app/result_map.h"

namespace vorq::app {

size_t ResultMap::Row(std::string_view name) {
  if (auto it = by_name_.find(name); it != by_name_.end()) return it->second;
  rows_.emplace_back(std::string(name), std::vector<std::string>{});
  seen_.emplace_back();
  by_name_.emplace(name, rows_.size() - 1);
  return rows_.size() - 1;
}

bool ResultMap::Add(size_t row, std::string_view path) {
  std::vector<std::string>& paths = rows_[row].second;
  auto& seen = seen_[row];
  const size_t hash = TextHash{}(path);
  const auto [first, last] = seen.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (paths[it->second] == path) return false;
  }
  seen.emplace(hash, paths.size());
  paths.emplace_back(path);
  return true;
}

const std::vector<std::string>* ResultMap::Find(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &rows_[it->second].second;
}

}  // namespace vorq::app
