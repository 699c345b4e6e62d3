// Matching one directory against the blacklist.
//
// A row's `IllegalSoftwareName` is split at every "," into pieces (not trimmed; an empty
// piece matches everything). For each piece, in a directory with at least one name: the
// directory's own path when it ends with the piece, else the path + "/" + name of the
// first name, in listing order, that ends with it. Both sides are lower-cased first. A
// row whose `Concurrence` is exactly "true" is recorded only when all its pieces matched;
// any other row records each matching piece. Matches go to the row's `Name`, in row and
// piece order. A directory without names matches nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/piece_trie.h"
#include "src/app/result_map.h"
#include "src/config/blacklist.h"

namespace vorq::app {

// One directory as the matcher sees it.
struct DirNames {
  std::string_view path;                     // the directory's own path
  std::string_view lower_path;               // Lower(path)
  std::span<const std::string> names;        // the entries taking part, in listing order
  std::span<const std::string> lower_names;  // Lower() of each name
};

// A blacklist prepared once for matching many directories; immutable. It refers to the
// names in `list`, which must outlive it.
class CompiledBlackList {
 public:
  explicit CompiledBlackList(const config::BlackList& list);

  struct Row {
    uint32_t name;         // index into names()
    uint32_t first_piece;  // the row's pieces are row_pieces()[first_piece, +piece_count)
    uint32_t piece_count;
    bool all_pieces;       // Concurrence "true"
  };

  // The distinct row names, in the order of their first row.
  const std::vector<std::string_view>& names() const { return names_; }
  const std::vector<Row>& rows() const { return rows_; }
  // The row's pieces in its order, each as the index of a distinct lower-cased piece.
  std::span<const uint32_t> PiecesOf(const Row& row) const {
    return std::span(row_pieces_).subspan(row.first_piece, row.piece_count);
  }
  // The rows using piece `piece`, ascending, each once.
  std::span<const uint32_t> RowsUsing(uint32_t piece) const {
    return std::span(users_).subspan(users_begin_[piece], users_begin_[piece + 1] - users_begin_[piece]);
  }
  size_t piece_count() const { return users_begin_.size() - 1; }
  const PieceTrie& trie() const { return trie_; }

 private:
  std::vector<std::string_view> names_;
  std::vector<Row> rows_;
  std::vector<uint32_t> row_pieces_;
  std::vector<uint32_t> users_begin_;
  std::vector<uint32_t> users_;
  PieceTrie trie_;
};

// The matching state of one walk. Not shared between threads.
class Matcher {
 public:
  // Matches `dir` against `list` and adds the matches to `result`. The list is compiled
  // when it differs from the last call's. The first call with a list gives each of its
  // row names a row in `result`, in row order, even when nothing matches.
  void Match(const std::shared_ptr<const config::BlackList>& list, const DirNames& dir, ResultMap& result);

 private:
  void Use(const std::shared_ptr<const config::BlackList>& list, ResultMap& result);
  // Marks `piece` matched in this directory by name `source` (kOwnPath: the path itself).
  void Found(uint32_t piece, uint32_t source);

  static constexpr uint32_t kOwnPath = UINT32_MAX;

  std::shared_ptr<const config::BlackList> source_;  // kept so the address cannot be reused
  std::unique_ptr<const CompiledBlackList> compiled_;
  std::vector<size_t> result_rows_;  // the result row of each name of compiled_
  // Per piece and per row: the directory count at which it last matched, so nothing
  // needs clearing between directories.
  uint32_t directory_ = 0;
  std::vector<uint32_t> piece_seen_;
  std::vector<uint32_t> piece_source_;
  std::vector<uint32_t> row_seen_;
  std::vector<uint32_t> matched_;  // pieces matched in this directory
  std::vector<uint32_t> rows_;     // rows touched in this directory
  std::string path_;               // the entry path in hand, kept for its room
};

}  // namespace vorq::app
