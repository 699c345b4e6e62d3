// The walk's result: blacklist row name -> matched paths.
//
// Rows keep the order in which their names first arrived, and a row never holds the
// same path twice (each path stays at its first place), so reports built from the map
// come out the same on every run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorq::app {

class ResultMap {
 public:
  using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

  // The index of the row called `name`; a new name gets an empty row at the end.
  size_t Row(std::string_view name);
  // Appends `path` to the row unless the row holds it already. True when appended.
  bool Add(size_t row, std::string_view path);
  // Makes room for `rows` rows in all, so that a long blacklist does not leave spare room.
  void Reserve(size_t rows);

  // Null when no row has that name.
  const std::vector<std::string>* Find(std::string_view name) const;
  const Rows& rows() const { return rows_; }
  Rows::const_iterator begin() const { return rows_.begin(); }
  Rows::const_iterator end() const { return rows_.end(); }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

 private:
  static size_t PathKey(size_t row, std::string_view path);
  // The row called `name`, or rows_.size() when there is none.
  size_t RowIndex(std::string_view name) const;

  Rows rows_;
  // Hashes to places in rows_, so that names and paths are found without keeping a
  // second copy of them: name -> row, and (row, path) -> (row, place in the row).
  std::unordered_multimap<size_t, size_t> names_;
  std::unordered_multimap<size_t, std::pair<size_t, size_t>> paths_;
};

}  // namespace vorq::app
