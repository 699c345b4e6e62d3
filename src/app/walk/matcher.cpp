#include "src/app/walk/matcher.h"

#include <algorithm>

#include "src/app/walk/lower_case.h"
#include "src/app/walk/walk_path.h"

namespace vorq::app {

namespace {

// The pieces of all rows, lower-cased and with their bytes reversed (the form the trie
// takes), in row order, side by side in one text.
class ReversedPieces {
 public:
  explicit ReversedPieces(size_t bytes) {
    text_.reserve(bytes);
    ends_.push_back(0);
  }
  void Add(std::string_view piece) {
    const size_t begin = text_.size();
    AppendLower(text_, piece);
    std::reverse(text_.begin() + static_cast<std::ptrdiff_t>(begin), text_.end());
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  size_t size() const { return ends_.size() - 1; }
  std::string_view operator[](size_t i) const {
    return std::string_view(text_).substr(ends_[i], ends_[i + 1] - ends_[i]);
  }

 private:
  std::string text_;
  std::vector<uint32_t> ends_;  // piece i is text_[ends_[i], ends_[i + 1])
};

// The first eight bytes of `text` as a number that orders as the texts do (unsigned
// bytes, most significant first, a shorter text padded with zeros); texts that tie on
// it are compared whole.
uint64_t SortKey(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) key = key << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  return key;
}

}  // namespace

CompiledBlackList::CompiledBlackList(const config::BlackList& list) {
  const auto& rows = list.QueryDiskIllegalSoftware.Rows;
  size_t bytes = 0;
  for (const config::QdistRow& row : rows) bytes += row.IllegalSoftwareName.size();
  ReversedPieces reversed(bytes);
  row_begin_.reserve(rows.size() + 1);
  all_pieces_.reserve(rows.size());
  for (const config::QdistRow& row : rows) {
    row_begin_.push_back(static_cast<uint32_t>(reversed.size()));
    all_pieces_.push_back(row.Concurrence == "true");
    // Split at every ","; an empty text is one empty piece.
    std::string_view rest = row.IllegalSoftwareName;
    for (size_t comma = 0; comma != std::string_view::npos; rest.remove_prefix(comma + 1)) {
      comma = rest.find(',');
      reversed.Add(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
    }
  }
  row_begin_.push_back(static_cast<uint32_t>(reversed.size()));

  // Number the distinct pieces in sorted order, as the trie wants them. Most pieces
  // differ in their first eight bytes, so the sort compares those as one number and reads
  // the texts only on a tie.
  struct Sorted {
    uint64_t head;
    uint32_t piece;
  };
  std::vector<Sorted> order(reversed.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = Sorted{SortKey(reversed[i]), i};
  std::sort(order.begin(), order.end(), [&](const Sorted& a, const Sorted& b) {
    return a.head != b.head ? a.head < b.head : reversed[a.piece] < reversed[b.piece];
  });
  std::vector<std::string_view> pieces;
  pieces.reserve(reversed.size());
  row_pieces_.resize(reversed.size());
  for (const Sorted& sorted : order) {
    const uint32_t i = sorted.piece;
    if (pieces.empty() || pieces.back() != reversed[i]) pieces.push_back(reversed[i]);
    row_pieces_[i] = static_cast<uint32_t>(pieces.size() - 1);
  }
  for (const std::string_view piece : pieces) longest_piece_ = std::max(longest_piece_, piece.size());
  trie_ = PieceTrie(pieces);

  // The rows of each piece, sorted by counting rather than by comparing: users_begin_[p]
  // counts piece p's rows, then becomes the end of their run, and, as the run is filled
  // from its end, its beginning. `last` keeps a row that names a piece twice from
  // counting twice.
  std::vector<uint32_t> last(pieces.size());
  const auto for_each_use = [&](auto&& use) {
    std::fill(last.begin(), last.end(), UINT32_MAX);
    for (size_t r = rows.size(); r-- > 0;) {
      for (const uint32_t piece : PiecesOf(r)) {
        if (last[piece] == r) continue;
        last[piece] = static_cast<uint32_t>(r);
        use(piece, static_cast<uint32_t>(r));
      }
    }
  };
  users_begin_.assign(pieces.size() + 1, 0);
  for_each_use([&](uint32_t piece, uint32_t) { ++users_begin_[piece]; });
  for (size_t p = 1; p < users_begin_.size(); ++p) users_begin_[p] += users_begin_[p - 1];
  users_.resize(users_begin_.back());
  for_each_use([&](uint32_t piece, uint32_t row) { users_[--users_begin_[piece]] = row; });
}

void Matcher::Use(const std::shared_ptr<const config::BlackList>& list, ResultMap& result) {
  source_ = list;
  compiled_ = list ? std::make_unique<const CompiledBlackList>(*list) : nullptr;
  result_rows_.clear();
  if (!compiled_) return;
  const auto& rows = list->QueryDiskIllegalSoftware.Rows;
  result.Reserve(result.size() + rows.size());
  result_rows_.reserve(rows.size());
  for (const config::QdistRow& row : rows) result_rows_.push_back(result.Row(row.Name));
  directory_ = 0;
  piece_marks_.assign(compiled_->piece_count(), PieceMark{});
  row_seen_.assign(compiled_->row_count(), 0);
}

void Matcher::Found(uint32_t piece, uint32_t source) {
  PieceMark& mark = piece_marks_[piece];
  if (mark.directory == directory_) return;  // the path itself or an earlier name won
  mark = PieceMark{directory_, source};
  matched_.push_back(piece);
}

void Matcher::Match(const std::shared_ptr<const config::BlackList>& list, const DirNames& dir, ResultMap& result,
                    const Identify& identify) {
  if (list != source_) Use(list, result);
  if (!compiled_ || dir.names.empty()) return;
  if (++directory_ == 0) {  // the counter wrapped: forget every mark
    std::fill(piece_marks_.begin(), piece_marks_.end(), PieceMark{});
    std::fill(row_seen_.begin(), row_seen_.end(), 0);
    directory_ = 1;
  }

  const PieceTrie& trie = compiled_->trie();
  matched_.clear();
  trie.ForEachSuffix({}, dir.lower_path, [&](uint32_t piece) { Found(piece, kOwnPath); });
  // Only as much of the path as the longest piece can reach: deep down the path is long,
  // and copying it whole for each directory would cost as the square of the depth.
  entry_head_.clear();
  const size_t reach = std::min(compiled_->longest_piece(), dir.lower_path.size());
  AppendEntryPath(entry_head_, dir.lower_path.substr(dir.lower_path.size() - reach), {});
  for (uint32_t i = 0; i < dir.lower_names.size(); ++i) {
    trie.ForEachSuffix(entry_head_, dir.lower_names[i], [&](uint32_t piece) { Found(piece, i); });
  }

  rows_.clear();
  for (const uint32_t piece : matched_) {
    for (const uint32_t row : compiled_->RowsUsing(piece)) {
      if (row_seen_[row] == directory_) continue;
      row_seen_[row] = directory_;
      rows_.push_back(row);
    }
  }
  std::sort(rows_.begin(), rows_.end());  // matches are filed in row order

  // Each matched entry is identified once, however many rows it matches, and only when a
  // row files it anew.
  static const std::string kItself;
  ids_.clear();
  const auto id_of = [&](uint32_t source) {
    if (!identify) return EntryId{};
    for (const auto& [known, id] : ids_) {
      if (known == source) return id;
    }
    return ids_.emplace_back(source, identify(source == kOwnPath ? kItself : dir.names[source])).second;
  };
  for (const uint32_t row : rows_) {
    const auto pieces = compiled_->PiecesOf(row);
    const auto matched = [&](uint32_t piece) { return piece_marks_[piece].directory == directory_; };
    if (compiled_->AllPieces(row) && !std::all_of(pieces.begin(), pieces.end(), matched)) continue;
    for (const uint32_t piece : pieces) {
      if (!matched(piece)) continue;
      const uint32_t source = piece_marks_[piece].source;
      if (source == kOwnPath) {
        result.AddWith(result_rows_[row], dir.path, [&] { return id_of(source); });
      } else {
        path_.clear();
        AppendEntryPath(path_, dir.path, dir.names[source]);
        result.AddWith(result_rows_[row], path_, [&] { return id_of(source); });
      }
    }
  }
}

}  // namespace vorq::app
