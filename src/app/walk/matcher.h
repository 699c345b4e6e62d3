// Matching one directory against the blacklist.
//
// A row's `IllegalSoftwareName` is split at every "," into pieces (not trimmed). In a
// directory with at least one name, a piece matches the directory's own path when that
// ends with the piece, and then every path + "/" + name, in listing order, that ends with
// it: a decoy listed before a forbidden file cannot hide it, nor can a directory whose own
// name matches hide what it holds. An empty piece matches the directory's own path only
// (every name ends with it). Both sides are lower-cased first. A row whose `Concurrence`
// is exactly "true" is recorded only when all its pieces matched, and then with every
// match of each; any other row records the matches of each matching piece. Matches go to
// the row's `Name`, in row, piece and listing order. A directory without names matches
// nothing.
//
// A piece keeps at most kMatchesPerPiece matches in one directory. Only when more match
// does the cap choose: first the matches that are not directories (those removal can act
// on), then directories, each in listing order, so that decoy directories cannot push a
// file out. One warning names the directory where the cap left matches out.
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
  // The index of the empty piece, or UINT32_MAX when no row has one.
  uint32_t empty_piece() const { return empty_piece_; }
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
  uint32_t empty_piece_ = UINT32_MAX;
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

  // The matches one piece keeps in one directory. Beyond them the report's bound would
  // choose blindly, and one directory of decoys could fill it.
  static constexpr uint32_t kMatchesPerPiece = 1000;

  // Matches `dir` against `list` and adds the matches to `result`, each with the identity
  // `identify` gives for it (none without `identify`); a path that every row it matches
  // holds already is not identified. Where the cap chooses, it tells directories by
  // these identities, as the report does; without them every entry counts as a file.
  // The list is compiled when it differs from the last call's. The first call with a list
  // gives each of its row names a row in `result`, in row order, even when nothing matches.
  void Match(const std::shared_ptr<const config::BlackList>& list, const DirNames& dir, ResultMap& result,
             const Identify& identify = {});

 private:
  // Per piece: the directory count at which it last matched, so nothing needs clearing
  // between directories, and its matches there.
  struct PieceMark {
    uint32_t directory = 0;
    uint32_t first = 0;  // its first kept match in hits_; each links to the next
    uint32_t last = 0;
    uint32_t seen = 0;  // its matches in this directory, kept or not
    // Once more than kMatchesPerPiece matched: the kept ones that are not directories,
    // and the directories kept in case too few of those come.
    uint32_t files = 0;
    uint32_t dirs = 0;
  };
  // One kept match of a piece: a name, or kOwnPath for the directory itself.
  struct Hit {
    uint32_t source;
    uint32_t next;
    bool directory;  // known only once the cap chooses
  };

  void Use(const std::shared_ptr<const config::BlackList>& list, ResultMap& result);
  // Takes the match of `piece` by name `source` (kOwnPath: the path itself).
  void Found(uint32_t piece, uint32_t source);
  // Takes or leaves a match of a piece that has matched more than kMatchesPerPiece times.
  void Choose(PieceMark& mark, uint32_t source);
  void Keep(PieceMark& mark, uint32_t source, bool directory);
  bool IsDirectory(uint32_t source);
  // Read once per directory, however many pieces and rows match the entry.
  const EntryId& IdOf(uint32_t source);
  // Files the kept matches of `piece` under the result row `row`.
  void File(uint32_t piece, size_t row, ResultMap& result);

  static constexpr uint32_t kOwnPath = UINT32_MAX;
  static constexpr uint32_t kNone = UINT32_MAX;

  std::shared_ptr<const config::BlackList> source_;  // kept so the address cannot be reused
  std::unique_ptr<const CompiledBlackList> compiled_;
  std::vector<size_t> result_rows_;  // the result row of each blacklist row
  // The directory being matched and how to identify its entries, while Match runs.
  const DirNames* dir_ = nullptr;
  const Identify* identify_ = nullptr;
  uint32_t empty_piece_ = kNone;  // the compiled list's
  uint32_t directory_ = 0;
  std::vector<PieceMark> piece_marks_;
  std::vector<uint32_t> row_seen_;  // per row, as PieceMark::directory
  std::vector<uint32_t> matched_;   // pieces matched in this directory
  std::vector<Hit> hits_;           // their kept matches
  std::vector<uint32_t> rows_;      // rows touched in this directory
  std::vector<uint32_t> cut_;       // filed pieces that the cap cut here
  uint64_t left_out_ = 0;           // the matches that the cap took from those
  std::string entry_head_;          // the end of the directory's lower-cased path, and "/"
  std::string path_;                // a matched entry's path, kept for its room
  // By source (the directory itself last): the identity read in the directory that
  // id_read_ names.
  std::vector<EntryId> ids_;
  std::vector<uint32_t> id_read_;
};

}  // namespace vorq::app
