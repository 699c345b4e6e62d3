#include "testkit/agent/org/graphql.h"

#include <cstdint>

namespace vorq::testkit::org {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // White space, line ends and commas are insignificant between tokens.
  void SkipIgnored() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',') break;
      ++pos_;
    }
  }
  bool AtEnd() {
    SkipIgnored();
    return pos_ == text_.size();
  }
  bool Punct(char c) {
    SkipIgnored();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<std::string> Name() {
    SkipIgnored();
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_], pos_ == start)) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }
  // A "..." string value with GraphQL's escapes; raw control characters and line
  // ends are not allowed inside it.
  std::optional<std::string> String(std::string& error) {
    if (!Punct('"')) {
      error = "expected a string at byte " + std::to_string(pos_);
      return std::nullopt;
    }
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        error = "control character inside a string at byte " + std::to_string(pos_ - 1);
        return std::nullopt;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (!Escape(out)) {
        error = "bad escape at byte " + std::to_string(pos_ - 1);
        return std::nullopt;
      }
    }
    error = "unterminated string";
    return std::nullopt;
  }

 private:
  static bool IsNameChar(char c, bool first) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
  }

  bool Escape(std::string& out) {
    if (pos_ >= text_.size()) return false;
    switch (const char c = text_[pos_++]) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return Unicode(out);
      default:
        return false;
    }
  }

  std::optional<uint32_t> Hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return v;
  }

  bool Unicode(std::string& out) {
    std::optional<uint32_t> cp = Hex4();
    if (!cp || (*cp >= 0xDC00 && *cp <= 0xDFFF)) return false;
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {  // a surrogate pair spelt as two escapes
      if (text_.substr(pos_, 2) != "\\u") return false;
      pos_ += 2;
      const std::optional<uint32_t> low = Hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    AppendUtf8(out, *cp);
    return true;
  }

  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Mutation> ParseMutation(std::string_view body, std::string& error) {
  Reader in(body);
  Mutation m;
  const std::optional<std::string> keyword = in.Name();
  if (keyword != "mutation" || !in.Punct('{')) {
    error = "not a mutation";
    return std::nullopt;
  }
  const std::optional<std::string> field = in.Name();
  if (!field) {
    error = "no mutation field";
    return std::nullopt;
  }
  m.field = *field;
  if (in.Punct('(')) {
    while (!in.Punct(')')) {
      const std::optional<std::string> name = in.Name();
      if (!name || !in.Punct(':')) {
        error = "expected an argument name and a colon";
        return std::nullopt;
      }
      std::optional<std::string> value = in.String(error);
      if (!value) return std::nullopt;
      if (!m.args.emplace(*name, std::move(*value)).second) {
        error = "argument " + *name + " given twice";
        return std::nullopt;
      }
    }
  }
  if (in.Punct('{')) {
    while (!in.Punct('}')) {
      const std::optional<std::string> name = in.Name();
      if (!name) {
        error = "expected a selected field";
        return std::nullopt;
      }
      m.selection.push_back(*name);
    }
  }
  if (!in.Punct('}') || !in.AtEnd()) {
    error = "unexpected text after the mutation field";
    return std::nullopt;
  }
  return m;
}

}  // namespace vorq::testkit::org
