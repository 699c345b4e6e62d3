#include "tools/scan/json_text.h"

#include <utf8proc.h>

#include <array>
#include <nlohmann/json.hpp>

namespace vorq::scan {
namespace {

// The ASCII characters JSON takes as they stand: all but quotes, backslashes and
// control characters.
constexpr auto kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = ' '; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Whether JSON takes `text` as it stands: valid UTF-8 without quotes, backslashes or
// control characters. Nearly every path does, and copying it is much cheaper than
// having the library look at every character.
bool TakenAsItStands(std::string_view text) {
  const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    if (kPlainAscii[*at]) {
      ++at;
      continue;
    }
    if (*at < 0x80) return false;
    utf8proc_int32_t code_point;
    const utf8proc_ssize_t length = utf8proc_iterate(at, end - at, &code_point);
    if (length < 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  if (!TakenAsItStands(text)) {
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace vorq::scan
