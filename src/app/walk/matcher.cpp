#include "src/app/walk/matcher.h"

#include <sys/stat.h>

#include <algorithm>

#include "src/app/walk/lower_case.h"
#include "src/app/walk/walk_path.h"
#include "src/log/logger.h"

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
  if (!pieces.empty() && pieces.front().empty()) empty_piece_ = 0;  // it sorts first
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
  std::fill(id_read_.begin(), id_read_.end(), 0);
  empty_piece_ = compiled_->empty_piece();
}

void Matcher::Found(uint32_t piece, uint32_t source) {
  // Every name ends with the empty piece: it stands for the directory's own path alone.
  if (source != kOwnPath && piece == empty_piece_) return;
  PieceMark& mark = piece_marks_[piece];
  if (mark.directory != directory_) {
    mark = PieceMark{directory_};
    matched_.push_back(piece);
  }
  if (++mark.seen <= kMatchesPerPiece) {
    Keep(mark, source, false);
  } else {
    Choose(mark, source);
  }
}

void Matcher::Choose(PieceMark& mark, uint32_t source) {
  if (mark.seen == kMatchesPerPiece + 1) {  // one too many: from now on it counts which are directories
    for (uint32_t at = mark.first; at != kNone; at = hits_[at].next) {
      Hit& hit = hits_[at];
      hit.directory = IsDirectory(hit.source);
      ++(hit.directory ? mark.dirs : mark.files);
    }
  }
  if (mark.files == kMatchesPerPiece) return;  // no later match can be kept
  const bool directory = IsDirectory(source);
  // Of the directories, only the first that the files may leave room for can be kept.
  if (directory && mark.files + mark.dirs >= kMatchesPerPiece) return;
  Keep(mark, source, directory);
  ++(directory ? mark.dirs : mark.files);
}

void Matcher::Keep(PieceMark& mark, uint32_t source, bool directory) {
  const auto at = static_cast<uint32_t>(hits_.size());
  hits_.push_back(Hit{source, kNone, directory});
  if (mark.seen == 1) {  // a piece's first match is always kept
    mark.first = at;
  } else {
    hits_[mark.last].next = at;
  }
  mark.last = at;
}

bool Matcher::IsDirectory(uint32_t source) { return source == kOwnPath || IdOf(source).type == S_IFDIR; }

const EntryId& Matcher::IdOf(uint32_t source) {
  static const std::string kItself;
  const size_t names = dir_->names.size();
  const size_t slot = source == kOwnPath ? names : source;
  if (ids_.size() <= names) {
    ids_.resize(names + 1);
    id_read_.resize(names + 1, 0);
  }
  if (id_read_[slot] != directory_) {
    ids_[slot] = *identify_ ? (*identify_)(source == kOwnPath ? kItself : dir_->names[source]) : EntryId{};
    id_read_[slot] = directory_;
  }
  return ids_[slot];
}

void Matcher::File(uint32_t piece, size_t row, ResultMap& result) {
  const PieceMark& mark = piece_marks_[piece];
  if (mark.seen > kMatchesPerPiece && std::find(cut_.begin(), cut_.end(), piece) == cut_.end()) {
    cut_.push_back(piece);
    left_out_ += mark.seen - kMatchesPerPiece;
  }
  // Directories fill what the files leave of the cap; below the cap none is marked.
  uint32_t directories = kMatchesPerPiece - mark.files;
  for (uint32_t at = mark.first; at != kNone; at = hits_[at].next) {
    const Hit& hit = hits_[at];
    if (hit.directory) {
      if (directories == 0) continue;
      --directories;
    }
    if (hit.source == kOwnPath) {
      result.AddWith(row, dir_->path, [&] { return IdOf(kOwnPath); });
    } else {
      path_.clear();
      AppendEntryPath(path_, dir_->path, dir_->names[hit.source]);
      result.AddWith(row, path_, [&] { return IdOf(hit.source); });
    }
  }
}

void Matcher::Match(const std::shared_ptr<const config::BlackList>& list, const DirNames& dir, ResultMap& result,
                    const Identify& identify) {
  if (list != source_) Use(list, result);
  if (!compiled_ || dir.names.empty()) return;
  if (++directory_ == 0) {  // the counter wrapped: forget every mark
    std::fill(piece_marks_.begin(), piece_marks_.end(), PieceMark{});
    std::fill(row_seen_.begin(), row_seen_.end(), 0);
    std::fill(id_read_.begin(), id_read_.end(), 0);
    directory_ = 1;
  }
  dir_ = &dir;
  identify_ = &identify;

  const PieceTrie& trie = compiled_->trie();
  hits_.clear();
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

  cut_.clear();
  left_out_ = 0;
  for (const uint32_t row : rows_) {
    const auto pieces = compiled_->PiecesOf(row);
    const auto matched = [&](uint32_t piece) { return piece_marks_[piece].directory == directory_; };
    if (compiled_->AllPieces(row) && !std::all_of(pieces.begin(), pieces.end(), matched)) continue;
    for (const uint32_t piece : pieces) {
      if (matched(piece)) File(piece, result_rows_[row], result);
    }
  }
  if (!cut_.empty()) {
    log::Warnf(
        "%d matches in %s left out of this scan: a blacklist piece keeps at most %d in one directory, files before "
        "directories, and %d of the pieces matched more here; a later scan finds the rest once these are removed",
        left_out_, dir.path, kMatchesPerPiece, cut_.size());
  }
  dir_ = nullptr;
  identify_ = nullptr;
  // The identities of a huge directory's entries are not held for the rest of the walk.
  constexpr size_t kIdSlotsKept = 1 << 16;
  if (ids_.size() > kIdSlotsKept) {
    ids_ = {};
    id_read_ = {};
  }
}

}  // namespace vorq::app
