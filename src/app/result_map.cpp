#include "src/app/result_map.h"

namespace vorq::app {

size_t ResultMap::PathKey(size_t row, std::string_view path) {
  return std::hash<std::string_view>{}(path) ^ (row * 0x9E3779B9u);
}

size_t ResultMap::RowIndex(std::string_view name) const {
  const auto [first, last] = names_.equal_range(std::hash<std::string_view>{}(name));
  for (auto it = first; it != last; ++it) {
    if (rows_[it->second].first == name) return it->second;
  }
  return rows_.size();
}

size_t ResultMap::Row(std::string_view name) {
  const size_t row = RowIndex(name);
  if (row < rows_.size()) return row;
  rows_.emplace_back(std::string(name), std::vector<std::string>{});
  names_.emplace(std::hash<std::string_view>{}(name), row);
  return row;
}

bool ResultMap::Add(size_t row, std::string_view path) {
  std::vector<std::string>& paths = rows_[row].second;
  const size_t key = PathKey(row, path);
  const auto [first, last] = paths_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second.first == row && paths[it->second.second] == path) return false;
  }
  paths_.emplace(key, std::pair(row, paths.size()));
  paths.emplace_back(path);
  return true;
}

void ResultMap::Reserve(size_t rows) {
  rows_.reserve(rows);
  names_.reserve(rows);
}

const std::vector<std::string>* ResultMap::Find(std::string_view name) const {
  const size_t row = RowIndex(name);
  return row < rows_.size() ? &rows_[row].second : nullptr;
}

}  // namespace vorq::app
