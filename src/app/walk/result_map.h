// The walk's result: blacklist row name -> matched paths, each with the identity of the
// entry the walk matched there.
//
// Rows keep the order in which their names first arrived, and a row never holds the
// same path twice (each path stays at its first place), so reports built from the map
// come out the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/app/walk/entry_id.h"

namespace vorq::app {

class ResultMap {
 public:
  using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

  // The index of the row called `name`; a new name gets an empty row at the end.
  size_t Row(std::string_view name);
  // Appends `path` with `id` to the row unless the row holds the path already (its first
  // identity stays). True when appended.
  bool Add(size_t row, std::string_view path, const EntryId& id = {}) {
    return AddWith(row, path, [&] { return id; });
  }
  // As Add, with the identity given by `read_id()`, which is called only when the path is
  // appended: reading an identity costs a system call, and a path filed twice needs none.
  template <class ReadId>
  bool AddWith(size_t row, std::string_view path, ReadId&& read_id) {
    EntryId* id = Append(row, path);
    if (id) *id = read_id();
    return id != nullptr;
  }
  // The identity filed with the row's `index`th path.
  const EntryId& Id(size_t row, size_t index) const { return ids_[row][index]; }
  // Makes room for `rows` rows in all, so that a long blacklist does not leave spare room.
  void Reserve(size_t rows);
  // Keeps the paths for which `keep(row, index)` holds, with their identities and in their
  // order, and frees the others; rows stay, emptied ones too.
  void Retain(const std::function<bool(size_t row, size_t index)>& keep);

  // Null when no row has that name.
  const std::vector<std::string>* Find(std::string_view name) const;
  const Rows& rows() const { return rows_; }
  Rows::const_iterator begin() const { return rows_.begin(); }
  Rows::const_iterator end() const { return rows_.end(); }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

 private:
  // Where a name or a path stands in rows_: the index refers to the texts there rather
  // than keeping a second copy of them.
  struct Place {
    uint32_t row;
    uint32_t path;  // kName: the row's name
  };
  static constexpr uint32_t kName = UINT32_MAX;
  static constexpr uint32_t kFree = UINT32_MAX;  // as the row of an unused slot
  static constexpr size_t kFirstSlots = 16;

  // Appends `path` to the row as Add does and gives its identity to fill in; null when
  // the row holds the path already.
  EntryId* Append(size_t row, std::string_view path);
  static size_t NameHash(std::string_view name);
  static size_t PathHash(size_t row, std::string_view path);
  size_t HashOf(Place place) const;
  // The slot of the place that `is_key` accepts, or else the free slot where it belongs.
  template <class IsKey>
  size_t Probe(size_t hash, IsKey&& is_key) const;
  size_t NameSlot(std::string_view name) const;
  // Fills the free slot that Probe gave, growing the index when it gets half full.
  void Insert(size_t slot, Place place);
  void Rehash(size_t slots);

  Rows rows_;
  std::vector<std::vector<EntryId>> ids_;  // parallel to the rows' paths
  // Open addressing with linear probing; a power of two in size, at most half full.
  std::vector<Place> index_;
  size_t indexed_ = 0;
};

}  // namespace vorq::app
