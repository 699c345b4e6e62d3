#include "src/app/walk/result_map.h"

#include <algorithm>
#include <functional>

namespace vorq::app {

size_t ResultMap::NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

size_t ResultMap::PathHash(size_t row, std::string_view path) {
  return std::hash<std::string_view>{}(path) ^ (row * 0x9E3779B9u);
}

size_t ResultMap::HashOf(Place place) const {
  const auto& [name, paths] = rows_[place.row];
  return place.path == kName ? NameHash(name) : PathHash(place.row, paths[place.path]);
}

template <class IsKey>
size_t ResultMap::Probe(size_t hash, IsKey&& is_key) const {
  const size_t mask = index_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (index_[slot].row == kFree || is_key(index_[slot])) return slot;
  }
}

size_t ResultMap::NameSlot(std::string_view name) const {
  return Probe(NameHash(name), [&](Place p) { return p.path == kName && rows_[p.row].first == name; });
}

void ResultMap::Insert(size_t slot, Place place) {
  index_[slot] = place;
  if (2 * ++indexed_ > index_.size()) Rehash(2 * index_.size());
}

void ResultMap::Rehash(size_t slots) {
  std::vector<Place> old(slots, Place{kFree, 0});
  old.swap(index_);
  for (const Place place : old) {
    if (place.row == kFree) continue;
    index_[Probe(HashOf(place), [](Place) { return false; })] = place;
  }
}

size_t ResultMap::Row(std::string_view name) {
  if (index_.empty()) Rehash(kFirstSlots);
  const size_t slot = NameSlot(name);
  if (index_[slot].row != kFree) return index_[slot].row;
  rows_.emplace_back(std::string(name), std::vector<std::string>{});
  ids_.emplace_back();
  Insert(slot, Place{static_cast<uint32_t>(rows_.size() - 1), kName});
  return rows_.size() - 1;
}

EntryId* ResultMap::Append(size_t row, std::string_view path) {
  std::vector<std::string>& paths = rows_[row].second;
  const size_t slot =
      Probe(PathHash(row, path), [&](Place p) { return p.row == row && p.path != kName && paths[p.path] == path; });
  if (index_[slot].row != kFree) return nullptr;
  paths.emplace_back(path);
  EntryId& id = ids_[row].emplace_back();
  Insert(slot, Place{static_cast<uint32_t>(row), static_cast<uint32_t>(paths.size() - 1)});
  return &id;
}

void ResultMap::Reserve(size_t rows) {
  rows_.reserve(rows);
  ids_.reserve(rows);
  size_t slots = index_.empty() ? kFirstSlots : index_.size();
  while (slots < 2 * rows) slots *= 2;
  if (slots > index_.size()) Rehash(slots);
}

void ResultMap::Retain(const std::function<bool(size_t row, size_t index)>& keep) {
  for (size_t row = 0; row < rows_.size(); ++row) {
    std::vector<std::string>& paths = rows_[row].second;
    std::vector<EntryId>& ids = ids_[row];
    size_t kept = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      if (!keep(row, i)) continue;
      if (kept != i) {
        paths[kept] = std::move(paths[i]);
        ids[kept] = ids[i];
      }
      ++kept;
    }
    paths.resize(kept);
    ids.resize(kept);
  }
  // The kept paths moved: file every place anew.
  std::fill(index_.begin(), index_.end(), Place{kFree, 0});
  indexed_ = 0;
  for (size_t row = 0; row < rows_.size(); ++row) {
    Insert(NameSlot(rows_[row].first), Place{static_cast<uint32_t>(row), kName});
    const std::vector<std::string>& paths = rows_[row].second;
    for (size_t i = 0; i < paths.size(); ++i) {
      Insert(Probe(PathHash(row, paths[i]), [](Place) { return false; }),
             Place{static_cast<uint32_t>(row), static_cast<uint32_t>(i)});
    }
  }
}

const std::vector<std::string>* ResultMap::Find(std::string_view name) const {
  if (index_.empty()) return nullptr;
  const size_t slot = NameSlot(name);
  return index_[slot].row == kFree ? nullptr : &rows_[index_[slot].row].second;
}

}  // namespace vorq::app
