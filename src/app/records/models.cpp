#include "src/app/records/models.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vorq::app {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The ASCII bytes written as they stand: all but control characters, quotes, backslashes
// and < > &. Nearly every byte of a path is one, and copying runs of them at once keeps a
// long report cheap.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there does not
// start one (bad lead byte, bad or missing continuation, overlong form, surrogate, or a
// code point above U+10FFFF).
size_t ValidSequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = b(i);
  size_t n;
  uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

void FormatValue(std::string& out, const Value& v, const format::Spec& spec) {
  format::RecordPrinter(out, spec).Field("Son", v.Son).Field("DirTime", v.DirTime);
}

void FormatValue(std::string& out, const WarnInfo& w, const format::Spec& spec) {
  format::RecordPrinter(out, spec).Field("Name", w.Name).Field("Path", w.Path);
}

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (kPlain[c]) {
      size_t end = i + 1;
      while (end < s.size() && kPlain[static_cast<uint8_t>(s[end])]) ++end;
      out.append(s.substr(i, end - i));
      i = end;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // Control characters, and the HTML-significant < > & so that the text can sit
          // inside a web page unchanged.
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      ++i;
      continue;
    }
    const size_t n = ValidSequence(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view seq = s.substr(i, n);
    // U+2028 and U+2029 end lines in JavaScript source.
    if (seq == "\u2028") {
      out += "\\u2028";
    } else if (seq == "\u2029") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += n;
  }
  out += '"';
}

std::string ToJSON(const WarnInfo& w) { return ToJSON(w.Name, w.Path); }

std::string ToJSON(std::string_view name, std::span<const std::string> paths) {
  std::string out = "{\"Name\":";
  AppendJSONString(out, name);
  out += ",\"Path\":[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ',';
    AppendJSONString(out, paths[i]);
  }
  out += "]}";
  return out;
}

}  // namespace vorq::app
