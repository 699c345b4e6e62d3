#include "src/app/matcher.h"

#include <algorithm>
#include <unordered_map>

#include "src/app/lower_case.h"
#include "src/app/walk_path.h"

namespace vorq::app {

namespace {

// The pieces of all rows, lower-cased and with their bytes reversed (the form the trie
// takes), in row order, side by side in one text.
class ReversedPieces {
 public:
  void Add(std::string_view piece) {
    const size_t begin = text_.size();
    AppendLower(text_, piece);
    std::reverse(text_.begin() + static_cast<std::ptrdiff_t>(begin), text_.end());
    spans_.emplace_back(begin, text_.size() - begin);
  }
  size_t size() const { return spans_.size(); }
  std::string_view operator[](size_t i) const { return std::string_view(text_).substr(spans_[i].first, spans_[i].second); }

 private:
  std::string text_;
  std::vector<std::pair<size_t, size_t>> spans_;
};

}  // namespace

CompiledBlackList::CompiledBlackList(const config::BlackList& list) {
  const auto& rows = list.QueryDiskIllegalSoftware.Rows;
  rows_.reserve(rows.size());
  names_.reserve(rows.size());
  {
    std::unordered_map<std::string_view, uint32_t> name_index;
    for (const config::QdistRow& row : rows) {
      const auto [name, new_name] = name_index.emplace(row.Name, static_cast<uint32_t>(names_.size()));
      if (new_name) names_.push_back(row.Name);
      rows_.push_back(Row{name->second, 0, 0, row.Concurrence == "true"});
    }
  }

  // Split at every ","; an empty text is one empty piece.
  ReversedPieces reversed;
  for (size_t r = 0; r < rows.size(); ++r) {
    rows_[r].first_piece = static_cast<uint32_t>(reversed.size());
    std::string_view rest = rows[r].IllegalSoftwareName;
    for (size_t comma = 0; comma != std::string_view::npos; rest.remove_prefix(comma + 1)) {
      comma = rest.find(',');
      reversed.Add(rest.substr(0, comma));
      ++rows_[r].piece_count;
      if (comma == std::string_view::npos) break;
    }
  }

  // Number the distinct pieces in sorted order, as the trie wants them.
  std::vector<uint32_t> order(reversed.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return reversed[a] < reversed[b]; });
  std::vector<std::string_view> pieces;
  row_pieces_.resize(reversed.size());
  for (const uint32_t i : order) {
    if (pieces.empty() || pieces.back() != reversed[i]) pieces.push_back(reversed[i]);
    row_pieces_[i] = static_cast<uint32_t>(pieces.size() - 1);
  }

  std::vector<std::pair<uint32_t, uint32_t>> piece_rows;  // (piece, row) for every row piece
  piece_rows.reserve(row_pieces_.size());
  for (uint32_t r = 0; r < rows_.size(); ++r) {
    for (const uint32_t piece : PiecesOf(rows_[r])) piece_rows.emplace_back(piece, r);
  }
  std::sort(piece_rows.begin(), piece_rows.end());
  piece_rows.erase(std::unique(piece_rows.begin(), piece_rows.end()), piece_rows.end());
  users_begin_.assign(pieces.size() + 1, 0);
  for (const auto& [piece, row] : piece_rows) ++users_begin_[piece + 1];
  for (size_t i = 1; i < users_begin_.size(); ++i) users_begin_[i] += users_begin_[i - 1];
  users_.reserve(piece_rows.size());
  for (const auto& [piece, row] : piece_rows) users_.push_back(row);

  trie_ = PieceTrie(pieces);
}

void Matcher::Use(const std::shared_ptr<const config::BlackList>& list, ResultMap& result) {
  source_ = list;
  compiled_ = list ? std::make_unique<const CompiledBlackList>(*list) : nullptr;
  result_rows_.clear();
  if (!compiled_) return;
  result.Reserve(result.size() + compiled_->names().size());
  for (const std::string_view name : compiled_->names()) result_rows_.push_back(result.Row(name));
  directory_ = 0;
  piece_seen_.assign(compiled_->piece_count(), 0);
  piece_source_.assign(compiled_->piece_count(), 0);
  row_seen_.assign(compiled_->rows().size(), 0);
}

void Matcher::Found(uint32_t piece, uint32_t source) {
  if (piece_seen_[piece] == directory_) return;  // the path itself or an earlier name won
  piece_seen_[piece] = directory_;
  piece_source_[piece] = source;
  matched_.push_back(piece);
}

void Matcher::Match(const std::shared_ptr<const config::BlackList>& list, const DirNames& dir,
                    ResultMap& result) {
  if (list != source_) Use(list, result);
  if (!compiled_ || dir.names.empty()) return;
  if (++directory_ == 0) {  // the counter wrapped: forget every mark
    std::fill(piece_seen_.begin(), piece_seen_.end(), 0);
    std::fill(row_seen_.begin(), row_seen_.end(), 0);
    directory_ = 1;
  }

  const PieceTrie& trie = compiled_->trie();
  matched_.clear();
  trie.ForEachSuffix(dir.lower_path, [&](uint32_t piece) { Found(piece, kOwnPath); });
  for (uint32_t i = 0; i < dir.lower_names.size(); ++i) {
    path_.clear();
    AppendEntryPath(path_, dir.lower_path, dir.lower_names[i]);
    trie.ForEachSuffix(path_, [&](uint32_t piece) { Found(piece, i); });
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

  for (const uint32_t index : rows_) {
    const CompiledBlackList::Row& row = compiled_->rows()[index];
    const auto pieces = compiled_->PiecesOf(row);
    const auto matched = [&](uint32_t piece) { return piece_seen_[piece] == directory_; };
    if (row.all_pieces && !std::all_of(pieces.begin(), pieces.end(), matched)) continue;
    for (const uint32_t piece : pieces) {
      if (!matched(piece)) continue;
      const uint32_t source = piece_source_[piece];
      if (source == kOwnPath) {
        result.Add(result_rows_[row.name], dir.path);
      } else {
        path_.clear();
        AppendEntryPath(path_, dir.path, dir.names[source]);
        result.Add(result_rows_[row.name], path_);
      }
    }
  }
}

}  // namespace vorq::app
