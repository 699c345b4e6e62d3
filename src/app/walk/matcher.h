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
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/app/walk/piece_trie.h"
#include "src/app/walk/result_map.h"
#include "src/config/blacklist.h"

namespace vorq::app {

// One directory as the matcher sees it.
struct DirNames {
  std::string_view path;                     // the directory's own path
  std::string_view lower_path;               // Lower(path)
  std::span<const std::string> names;        // the entries taking part, in listing order
  std::span<const std::string> lower_names;  // Lower() of each name
};

// A blacklist prepared once for matching many directories; immutable. Rows are known by
// their place in the list.
class CompiledBlackList {
 public:
  explicit CompiledBlackList(const config::BlackList& list);

  size_t row_count() const { return all_pieces_.size(); }
  // The row's pieces in its order, each as the index of a distinct lower-cased piece.
  std::span<const uint32_t> PiecesOf(size_t row) const {
    return std::span(row_pieces_).subspan(row_begin_[row], row_begin_[row + 1] - row_begin_[row]);
  }
  // Concurrence "true": the row counts only when all its pieces match.
  bool AllPieces(size_t row) const { return all_pieces_[row]; }
  // The rows using piece `piece`, ascending, each once.
  std::span<const uint32_t> RowsUsing(uint32_t piece) const {
    return std::span(users_).subspan(users_begin_[piece], users_begin_[piece + 1] - users_begin_[piece]);
  }
  size_t piece_count() const { return users_begin_.size() - 1; }
  // The length of the longest lower-cased piece, in bytes: no text needs more of its
  // end than this to be matched.
  size_t longest_piece() const { return longest_piece_; }
  const PieceTrie& trie() const { return trie_; }

 private:
  std::vector<uint32_t> row_begin_;  // row r's pieces are row_pieces_[row_begin_[r], row_begin_[r + 1])
  std::vector<uint32_t> row_pieces_;
  std::vector<bool> all_pieces_;
  std::vector<uint32_t> users_begin_;
  std::vector<uint32_t> users_;
  size_t longest_piece_ = 0;
  PieceTrie trie_;
};

// The matching state of one walk. Not shared between threads.
class Matcher {
 public:
  // The identity of what matched in the directory: the entry `name`, or the directory
  // itself when `name` is empty.
  using Identify = std::function<EntryId(const std::string& name)>;

  // Matches `dir` against `list` and adds the matches to `result`, each with the identity
  // `identify` gives for it (none without `identify`); a path that every row it matches
  // holds already is not identified. The list is compiled when it
  // differs from the last call's. The first call with a list gives each of its row names
  // a row in `result`, in row order, even when nothing matches.
  void Match(const std::shared_ptr<const config::BlackList>& list, const DirNames& dir, ResultMap& result,
             const Identify& identify = {});

 private:
  void Use(const std::shared_ptr<const config::BlackList>& list, ResultMap& result);
  // Marks `piece` matched in this directory by name `source` (kOwnPath: the path itself).
  void Found(uint32_t piece, uint32_t source);

  static constexpr uint32_t kOwnPath = UINT32_MAX;

  std::shared_ptr<const config::BlackList> source_;  // kept so the address cannot be reused
  std::unique_ptr<const CompiledBlackList> compiled_;
  std::vector<size_t> result_rows_;  // the result row of each blacklist row
  // Per piece and per row: the directory count at which it last matched, so nothing
  // needs clearing between directories.
  struct PieceMark {
    uint32_t directory = 0;
    uint32_t source = 0;  // the name that matched, or kOwnPath
  };
  uint32_t directory_ = 0;
  std::vector<PieceMark> piece_marks_;
  std::vector<uint32_t> row_seen_;
  std::vector<uint32_t> matched_;                  // pieces matched in this directory
  std::vector<uint32_t> rows_;                     // rows touched in this directory
  std::string entry_head_;                         // the end of the directory's lower-cased path, and "/"
  std::string path_;                               // a matched entry's path, kept for its room
  std::vector<std::pair<uint32_t, EntryId>> ids_;  // the identities read in this directory, by source
};

}  // namespace vorq::app
