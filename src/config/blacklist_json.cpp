#include "src/config/blacklist_json.h"

#include <algorithm>
#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include "lib/base/format.h"

namespace vorq::config {
namespace {

using Json = nlohmann::json;

// What a value can fill: the reply itself, a row of the list, or a named field.
enum class Slot { kUnknown, kReply, kRow, kQuery, kSuccess, kRows, kResults, kName, kIllegal, kConcurrence };

enum class Type { kNull, kBoolean, kSigned, kUnsigned, kFloat, kString, kBinary, kObject, kArray };

struct FieldName {
  Slot slot;
  std::string_view record;  // matched against keys
  std::string_view wire;    // shown in errors
};
constexpr FieldName kReplyFields[] = {{Slot::kQuery, "QueryDiskIllegalSoftware", "queryDiskIllegalSoftware"},
                                      {Slot::kSuccess, "Success", "success"}};
constexpr FieldName kQueryFields[] = {{Slot::kRows, "Rows", "rows"}, {Slot::kResults, "Results", "results"}};
constexpr FieldName kRowFields[] = {{Slot::kName, "Name", "name"},
                                    {Slot::kIllegal, "IllegalSoftwareName", "illegalSoftwareName"},
                                    {Slot::kConcurrence, "Concurrence", "concurrence"}};

Type TypeOf(Slot slot) {
  switch (slot) {
    case Slot::kSuccess: return Type::kBoolean;
    case Slot::kResults: return Type::kUnsigned;
    case Slot::kName:
    case Slot::kIllegal:
    case Slot::kConcurrence: return Type::kString;
    case Slot::kRows: return Type::kArray;
    default: return Type::kObject;
  }
}

std::string_view Wanted(Type type) {
  switch (type) {
    case Type::kBoolean: return "a boolean";
    case Type::kUnsigned: return "an unsigned integer";
    case Type::kString: return "a string";
    case Type::kArray: return "an array";
    default: return "an object";
  }
}

// Keys mostly differ from a field's name in the case of their first letter only, so a
// byte is lowered only where it differs.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What makes a row's pieces too many or one of them too long; empty when neither.
std::string PieceProblem(std::string_view pieces) {
  size_t count = 0;
  for (size_t begin = 0;; ++count) {
    const size_t comma = std::min(pieces.find(',', begin), pieces.size());
    if (comma - begin > kMaxPieceBytes) {
      return format::Sprintf("a piece of %d bytes, more than the %d a piece may hold", comma - begin, kMaxPieceBytes);
    }
    if (count == kMaxPieces) return format::Sprintf("more than the %d pieces a row may hold", kMaxPieces);
    if (comma == pieces.size()) return {};
    begin = comma + 1;
  }
}

// A row as the server writes it, {"name":"","illegalSoftwareName":"","concurrence":""},
// takes at least this much of the text; a list is given room for as many rows as the
// text could hold, up to a bound. Room that stays unused is never touched and costs no
// memory, while a list grown by doubling leaves all its earlier copies behind.
constexpr size_t kLeastRowBytes = 52;
constexpr size_t kMostRowsReserved = 1 << 16;

// Decodes while the parser reads, so that no document tree is built: for a list of ten
// thousand rows the tree would take several times the memory of the records.
class Decoder {
 public:
  Decoder(BlackList& out, size_t text_size)
      : out_(out), rows_room_(std::min(text_size / kLeastRowBytes, kMostRowsReserved)) {}

  const Error& error() const { return error_; }

  // The parser's events.
  bool null() { return Value(Type::kNull, "null"); }
  bool boolean(bool value) {
    boolean_ = value;
    return Value(Type::kBoolean, "boolean");
  }
  bool number_integer(Json::number_integer_t value) { return Value(Type::kSigned, "number " + std::to_string(value)); }
  bool number_unsigned(Json::number_unsigned_t value) {
    unsigned_ = value;
    return Value(Type::kUnsigned, "number " + std::to_string(value));
  }
  bool number_float(Json::number_float_t, const std::string& text) { return Value(Type::kFloat, "number " + text); }
  bool string(std::string& value) {
    string_ = &value;
    return Value(Type::kString, "string");
  }
  bool binary(Json::binary_t&) { return Value(Type::kBinary, "binary"); }
  bool start_object(size_t) { return Value(Type::kObject, "object"); }
  bool start_array(size_t) { return Value(Type::kArray, "array"); }
  bool end_object() { return End(); }
  bool end_array() { return End(); }
  bool key(std::string& key);
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e);

 private:
  enum class Kind { kReply, kQuery, kRows, kRow };
  struct Frame {
    Kind kind;
    BlackList* reply = nullptr;
    Qdist* query = nullptr;
    std::vector<QdistRow>* rows = nullptr;
    QdistRow* row = nullptr;
    unsigned exact = 0;  // the slots an exact-case key has filled, as bits
  };
  // What the key just read names.
  struct Pending {
    Slot slot = Slot::kUnknown;
    std::string_view wire;
    // An exact-case key filled the field already: the value is read and checked all the
    // same, into scratch storage that is thrown away.
    bool discard = false;
  };

  bool Value(Type type, std::string_view shown);
  // Sets the error for the value being read; false, which stops the parser.
  bool Fail(const std::string& problem);
  void Store(Slot slot);
  bool End();
  std::string Where() const;
  void Push(Frame frame);

  template <class T>
  T* Target(T& field, T& scratch) const {
    return pending_.discard ? &scratch : &field;
  }

  BlackList& out_;
  const size_t rows_room_;
  Error error_;
  std::vector<Frame> frames_;
  Pending pending_;
  int skip_depth_ = 0;  // > 0 inside a container under an unknown key
  bool boolean_ = false;
  uint64_t unsigned_ = 0;
  std::string* string_ = nullptr;
  bool scratch_boolean_ = false;
  uint64_t scratch_unsigned_ = 0;
  std::string scratch_string_;
  Qdist scratch_query_;
  std::vector<QdistRow> scratch_rows_;
};

bool Decoder::key(std::string& key) {
  if (skip_depth_ > 0) return true;
  Frame& frame = frames_.back();
  std::span<const FieldName> fields = kRowFields;
  if (frame.kind == Kind::kReply) fields = kReplyFields;
  if (frame.kind == Kind::kQuery) fields = kQueryFields;
  pending_ = Pending{};
  for (const FieldName& field : fields) {
    if (!EqualFoldAscii(key, field.record)) continue;
    const bool exact = key == field.record;
    const unsigned bit = 1u << static_cast<unsigned>(field.slot);
    pending_ = Pending{field.slot, field.wire, !exact && (frame.exact & bit) != 0};
    if (exact) frame.exact |= bit;
    break;  // no two fields' names differ in case only
  }
  return true;
}

bool Decoder::parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
  // The library's text starts with its own tag ("[json.exception.parse_error.101] ").
  std::string_view what = e.what();
  if (const auto tag_end = what.find("] "); what.starts_with("[json.exception") && tag_end != what.npos) {
    what.remove_prefix(tag_end + 2);
  }
  error_ = Error("blacklist JSON: " + std::string(what));
  return false;
}

bool Decoder::Value(Type type, std::string_view shown) {
  const bool container = type == Type::kObject || type == Type::kArray;
  if (skip_depth_ > 0) {
    if (container) ++skip_depth_;
    return true;
  }
  Slot slot = pending_.slot;
  if (frames_.empty())
    slot = Slot::kReply;
  else if (frames_.back().kind == Kind::kRows)
    slot = Slot::kRow;

  if (slot == Slot::kUnknown) {
    if (container) skip_depth_ = 1;
    return true;
  }
  if (slot == Slot::kRow && frames_.back().rows->size() == kMaxRows) {
    return Fail(format::Sprintf("more than the %d rows a list may hold", kMaxRows));
  }
  if (type == Type::kNull) {  // the zero value; a null row is an empty row
    if (slot == Slot::kRow) frames_.back().rows->emplace_back();
    return true;
  }
  if (type != TypeOf(slot)) {
    return Fail("want " + std::string(Wanted(TypeOf(slot))) + ", got " + std::string(shown));
  }
  if (slot == Slot::kIllegal) {
    if (std::string problem = PieceProblem(*string_); !problem.empty()) return Fail(problem);
  }
  Store(slot);
  return true;
}

bool Decoder::Fail(const std::string& problem) {
  error_ = Error("blacklist JSON: " + Where() + ": " + problem);
  return false;
}

void Decoder::Store(Slot slot) {
  if (slot == Slot::kReply) {
    Push(Frame{Kind::kReply, &out_});
    return;
  }
  Frame& in = frames_.back();
  switch (slot) {
    case Slot::kQuery: {
      Frame frame{Kind::kQuery};
      frame.query = Target(in.reply->QueryDiskIllegalSoftware, scratch_query_);
      *frame.query = Qdist{};
      Push(std::move(frame));
      break;
    }
    case Slot::kRows: {
      Frame frame{Kind::kRows};
      frame.rows = Target(in.query->Rows, scratch_rows_);
      frame.rows->clear();
      if (!pending_.discard) frame.rows->reserve(rows_room_);
      Push(std::move(frame));
      break;
    }
    case Slot::kRow: {
      Frame frame{Kind::kRow};
      frame.row = &in.rows->emplace_back();
      Push(std::move(frame));
      break;
    }
    case Slot::kSuccess: *Target(in.reply->Success, scratch_boolean_) = boolean_; break;
    case Slot::kResults: *Target(in.query->Results, scratch_unsigned_) = unsigned_; break;
    case Slot::kName: *Target(in.row->Name, scratch_string_) = *string_; break;
    case Slot::kIllegal: *Target(in.row->IllegalSoftwareName, scratch_string_) = *string_; break;
    case Slot::kConcurrence: *Target(in.row->Concurrence, scratch_string_) = *string_; break;
    case Slot::kReply:
    case Slot::kUnknown: break;
  }
}

bool Decoder::End() {
  if (skip_depth_ > 0) {
    --skip_depth_;
  } else {
    frames_.pop_back();
  }
  pending_ = Pending{};
  return true;
}

// The place of the value being read, in wire names: "queryDiskIllegalSoftware.rows[3].name".
std::string Decoder::Where() const {
  if (frames_.empty()) return "reply";
  std::string where;
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (frames_[i].kind == Kind::kQuery) where = "queryDiskIllegalSoftware";
    if (frames_[i].kind == Kind::kRows) where += ".rows";
    if (frames_[i].kind == Kind::kRow) where += "[" + std::to_string(frames_[i - 1].rows->size() - 1) + "]";
  }
  if (frames_.back().kind == Kind::kRows) return where + "[" + std::to_string(frames_.back().rows->size()) + "]";
  return where.empty() ? std::string(pending_.wire) : where + "." + std::string(pending_.wire);
}

void Decoder::Push(Frame frame) {
  frames_.push_back(std::move(frame));
  pending_ = Pending{};
}

// The text as the parser reads it when it arrives in chunks: a stream buffer whose
// refill asks `next` for the next chunk, so that reading stays a pointer increment and
// reading errors stay with the caller.
class ChunkBuffer : public std::streambuf {
 public:
  explicit ChunkBuffer(const std::function<std::string_view()>& next) : next_(next) {}

 protected:
  int_type underflow() override {
    const std::string_view chunk = next_();
    if (chunk.empty()) return traits_type::eof();
    char* begin = const_cast<char*>(chunk.data());  // only read: the get area is never written
    setg(begin, begin, begin + chunk.size());
    return traits_type::to_int_type(*begin);
  }

 private:
  const std::function<std::string_view()>& next_;
};

template <class... Input>
Error Decode(BlackList& out, size_t text_size, Input&&... input) {
  BlackList decoded;
  Decoder decoder(decoded, text_size);
  Json::sax_parse(std::forward<Input>(input)..., &decoder);
  if (decoder.error()) return decoder.error();
  out = std::move(decoded);
  return {};
}

}  // namespace

Error DecodeBlackList(std::string_view json, BlackList& out) { return Decode(out, json.size(), json); }

Error DecodeBlackList(const std::function<std::string_view()>& next, size_t text_size, BlackList& out) {
  ChunkBuffer buffer(next);
  std::istream text(&buffer);
  return Decode(out, text_size, text);
}

}  // namespace vorq::config
