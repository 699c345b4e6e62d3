#include "src/app/walk/lower_case.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace vorq::app {
namespace {

// Most names are ASCII: such a name is checked and lower-cased eight bytes at a time, the
// last eight overlapping the others where its length is no multiple of eight (lowering
// twice changes nothing).
constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kHighBits = kEachByte * 0x80;

uint64_t Load(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

bool IsAscii(std::string_view text) {
  uint64_t bits = 0;
  if (text.size() < 8) {
    for (const char c : text) bits |= static_cast<unsigned char>(c);
  } else {
    bits = Load(text.data() + text.size() - 8);
    for (size_t i = 0; i + 8 <= text.size(); i += 8) bits |= Load(text.data() + i);
  }
  return (bits & kHighBits) == 0;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The word at `p` with each of its bytes in A-Z lowered; every byte is below 0x80, so no
// sum carries into the next byte.
void LowerWord(char* p) {
  const uint64_t word = Load(p);
  const uint64_t from_a = word + kEachByte * (0x80 - 'A');                // high bit: byte >= 'A'
  const uint64_t past_z = word + kEachByte * (0x80 - 'Z' - 1);            // high bit: byte > 'Z'
  const uint64_t lowered = word | ((from_a & ~past_z & kHighBits) >> 2);  // 0x80 >> 2 is the case bit
  std::memcpy(p, &lowered, sizeof lowered);
}

void LowerAscii(char* p, size_t size) {
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) p[i] = LowerAscii(p[i]);
    return;
  }
  LowerWord(p + size - 8);
  for (size_t i = 0; i + 8 <= size; i += 8) LowerWord(p + i);
}

}  // namespace

void AppendLower(std::string& out, std::string_view text) {
  const size_t at = out.size();
  if (IsAscii(text)) {
    out.append(text);
    LowerAscii(out.data() + at, text.size());
    return;
  }
  out.reserve(at + text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      out += LowerAscii(static_cast<char>(*p++));
      continue;
    }
    utf8proc_int32_t code_point;
    utf8proc_ssize_t width = utf8proc_iterate(p, end - p, &code_point);
    if (width < 1) {
      code_point = 0xFFFD;
      width = 1;
    } else {
      code_point = utf8proc_tolower(code_point);
    }
    p += width;
    utf8proc_uint8_t encoded[4];
    out.append(reinterpret_cast<const char*>(encoded), utf8proc_encode_char(code_point, encoded));
  }
}

}  // namespace vorq::app
