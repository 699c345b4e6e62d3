#include "src/app/matcher.h"

#include <algorithm>
#include <unordered_map>

#include "src/app/lower_case.h"
#include "src/app/walk_path.h"

namespace vorq::app {

CompiledBlackList::CompiledBlackList(const config::BlackList& list) {
  const auto& rows = list.QueryDiskIllegalSoftware.Rows;
  std::unordered_map<std::string_view, uint32_t> name_index;
  std::unordered_map<std::string, uint32_t> piece_index;
  std::vector<std::string> pieces;
  std::vector<std::pair<uint32_t, uint32_t>> piece_rows;  // (piece, row) for every row piece
  rows_.reserve(rows.size());
  for (const config::QdistRow& row : rows) {
    const auto [name, new_name] = name_index.emplace(row.Name, static_cast<uint32_t>(names_.size()));
    if (new_name) names_.push_back(row.Name);
    Row& compiled = rows_.emplace_back(Row{name->second, static_cast<uint32_t>(row_pieces_.size()), 0,
                                           row.Concurrence == "true"});
    // Split at every ","; an empty text is one empty piece.
    std::string_view rest = row.IllegalSoftwareName;
    for (;;) {
      const size_t comma = rest.find(',');
      auto [piece, new_piece] = piece_index.emplace(Lower(rest.substr(0, comma)), static_cast<uint32_t>(pieces.size()));
      if (new_piece) pieces.push_back(piece->first);
      row_pieces_.push_back(piece->second);
      piece_rows.emplace_back(piece->second, static_cast<uint32_t>(rows_.size() - 1));
      ++compiled.piece_count;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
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
  for (const std::string& name : compiled_->names()) result_rows_.push_back(result.Row(name));
  directory_ = 0;
  piece_seen_.assign(compiled_->piece_count(), 0);
  piece_source_.assign(compiled_->piece_count(), 0);
  row_seen_.assign(compiled_->rows().size(), 0);
}

void Matcher::Found(uint32_t piece, uint32_t source) {
  if (piece_seen_[piece] == directory_) return;  // an earlier name or the path itself won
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
  trie.ForEachSuffix({dir.lower_path}, [&](uint32_t piece) { Found(piece, kOwnPath); });
  for (uint32_t i = 0; i < dir.lower_names.size(); ++i) {
    trie.ForEachSuffix({dir.lower_path, "/", dir.lower_names[i]}, [&](uint32_t piece) { Found(piece, i); });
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
        result.Add(result_rows_[row.name], EntryPath(dir.path, dir.names[source]));
      }
    }
  }
}

}  // namespace vorq::app
