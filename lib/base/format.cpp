#include "lib/base/format.h"

#include <utf8proc.h>

#include <cmath>
#include <cstdio>

namespace vorq::format {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(utf8proc_int32_t c) {
  if (c == ' ') return true;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

void AppendHexEscape(std::string& out, char prefix, uint32_t value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string Hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

std::string Shown(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (c < 0x20 || c == 0x7F || c1) return Quote(text);
  }
  return std::string(text);
}

std::string Clip(std::string_view head, std::string_view text, size_t max) {
  const size_t size = head.size() + text.size();
  std::string out;
  if (size <= max) {
    out.reserve(size);
    out += head;
    out += text;
    return out;
  }
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(i < head.size() ? head[i] : text[i - head.size()]);
  };
  // A UTF-8 sequence has at most three bytes after its first.
  size_t kept = max;
  for (int back = 0; back < 3 && kept > 0 && (byte(kept) & 0xC0) == 0x80; ++back) --kept;
  out += head.substr(0, kept);
  if (kept > head.size()) out += text.substr(0, kept - head.size());
  out += Sprintf(" [... %d bytes left out]", size - kept);
  return out;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0 || c < 0) {  // an invalid byte is shown, not replaced
      AppendHexEscape(out, 'x', *p, 2);
      ++p;
      --left;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (IsPrint(c)) {
          out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        } else if (c < 0x80) {
          AppendHexEscape(out, 'x', static_cast<uint32_t>(c), 2);
        } else if (c < 0x10000) {
          AppendHexEscape(out, 'u', static_cast<uint32_t>(c), 4);
        } else {
          AppendHexEscape(out, 'U', static_cast<uint32_t>(c), 8);
        }
    }
    p += n;
    left -= n;
  }
  out += '"';
  return out;
}

void Pad(std::string& out, std::string_view body, const Spec& spec, bool numeric) {
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  if (body.size() >= width) {
    out += body;
    return;
  }
  const size_t fill = width - body.size();
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

void AppendInt(std::string& out, uint64_t magnitude, bool negative, const Spec& spec) {
  if (spec.verb == 'c' || spec.verb == 'q') {
    char32_t c = static_cast<char32_t>(magnitude);
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    std::string_view ch(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    Pad(out, spec.verb == 'q' ? "'" + std::string(ch) + "'" : std::string(ch), spec, false);
    return;
  }
  unsigned base = 10;
  bool upper = false;
  switch (spec.verb) {
    case 'x': base = 16; break;
    case 'X':
      base = 16;
      upper = true;
      break;
    case 'o': base = 8; break;
    case 'b': base = 2; break;
    default: break;
  }
  char digits[72];
  int i = 0;
  do {
    unsigned d = static_cast<unsigned>(magnitude % base);
    digits[i++] = upper ? "0123456789ABCDEF"[d] : kHex[d];
    magnitude /= base;
  } while (magnitude);
  std::string body;
  if (negative) {
    body += '-';
  } else if (spec.plus && spec.verb != 'v') {
    body += '+';
  }
  if (spec.sharp && base == 16) body += upper ? "0X" : "0x";
  while (i) body += digits[--i];
  Pad(out, body, spec, true);
}

void AppendText(std::string& out, std::string_view text, const Spec& spec) {
  if (spec.verb == 'q') {
    Pad(out, Quote(text), spec, false);
  } else if (spec.verb == 'x' || spec.verb == 'X') {
    std::string body;
    for (unsigned char c : text) {
      body += (spec.verb == 'X' ? "0123456789ABCDEF" : kHex)[c >> 4];
      body += (spec.verb == 'X' ? "0123456789ABCDEF" : kHex)[c & 0xF];
    }
    Pad(out, body, spec, false);
  } else {
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < text.size()) {
      text = text.substr(0, static_cast<size_t>(spec.precision));
    }
    Pad(out, text, spec, false);
  }
}

void AppendFloat(std::string& out, double value, const Spec& spec) {
  char buf[64];
  if (spec.verb == 'f' || spec.verb == 'e' || spec.verb == 'g') {
    char f[8] = {'%', '.', '*', spec.verb, 0};
    std::snprintf(buf, sizeof buf, f, spec.precision >= 0 ? spec.precision : 6, value);
  } else {
    // %v: the shortest text that reads back as the same number.
    std::snprintf(buf, sizeof buf, "%.17g", value);
    for (int p = 1; p <= 17; ++p) {
      char shorter[64];
      std::snprintf(shorter, sizeof shorter, "%.*g", p, value);
      if (std::strtod(shorter, nullptr) == value) {
        std::snprintf(buf, sizeof buf, "%s", shorter);
        break;
      }
    }
  }
  Pad(out, buf, spec, true);
}

std::string DurationText(std::chrono::nanoseconds d) {
  // Largest unit first: "1h2m3.5s", "1.5ms", "0s".
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  const bool negative = ns < 0;
  uint64_t u = negative ? uint64_t(0) - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string out;
  auto fraction = [](uint64_t v, int prec, std::string& dst) {
    // Writes "." and the `prec` low digits of v without trailing zeros; returns v / 10^prec.
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      unsigned digit = static_cast<unsigned>(v % 10);
      print = print || digit != 0;
      if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
      v /= 10;
    }
    if (print) dst += "." + digits;
    return v;
  };
  if (u < 1000000000ULL) {
    int prec;
    std::string unit;
    if (u < 1000ULL) {
      return std::string(negative ? "-" : "") + std::to_string(u) + "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "µs";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string frac;
    uint64_t whole = fraction(u, prec, frac);
    out = std::to_string(whole) + frac + unit;
  } else {
    std::string frac;
    uint64_t secs = fraction(u, 9, frac);
    uint64_t s = secs % 60, m = (secs / 60) % 60, h = secs / 3600;
    if (h) out += std::to_string(h) + "h";
    if (h || m) out += std::to_string(m) + "m";
    out += std::to_string(s) + frac + "s";
  }
  return negative ? "-" + out : out;
}

namespace detail {

std::string Format(std::string_view format, const Arg* args, size_t count) {
  std::string out;
  out.reserve(format.size() + 16 * count);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '+')
        spec.plus = true;
      else if (f == '-')
        spec.minus = true;
      else if (f == '0')
        spec.zero = true;
      else if (f == '#')
        spec.sharp = true;
      else
        break;
    }
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') {
      spec.width = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        spec.width = spec.width * 10 + (format[i++] - '0');
    }
    if (i < format.size() && format[i] == '.') {
      spec.precision = 0;
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        spec.precision = spec.precision * 10 + (format[i++] - '0');
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i];
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= count) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    args[next].append(out, args[next].value, spec);
    ++next;
  }
  return out;
}

}  // namespace detail
}  // namespace vorq::format
