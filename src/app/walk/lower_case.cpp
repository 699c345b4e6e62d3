#include "src/app/walk/lower_case.h"

#include <utf8proc.h>

#include <algorithm>

namespace vorq::app {

void AppendLower(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {  // most names are ASCII: a run of it needs no decoding
      const auto* run_end = std::find_if(p, end, [](utf8proc_uint8_t c) { return c >= 0x80; });
      const auto at = static_cast<std::ptrdiff_t>(out.size());
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(run_end - p));
      std::transform(out.begin() + at, out.end(), out.begin() + at,
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });
      p = run_end;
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
