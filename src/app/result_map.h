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

  // Null when no row has that name.
  const std::vector<std::string>* Find(std::string_view name) const;
  const Rows& rows() const { return rows_; }
  Rows::const_iterator begin() const { return rows_.begin(); }
  Rows::const_iterator end() const { return rows_.end(); }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  Rows rows_;
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> by_name_;
  // Per row: hash of each path -> its place in the row, to find a duplicate without
  // keeping a second copy of every path.
  std::vector<std::unordered_multimap<size_t, size_t>> seen_;
};

}  // namespace vorq::app
