// Case folding for blacklist comparisons: the Unicode simple lower-case mapping, one code
// point at a time. File names are bytes, not always UTF-8: each byte that does not start
// a valid sequence stands for U+FFFD, so such names still compare in a defined way.
#pragma once

#include <string>
#include <string_view>

namespace vorq::app {

// Appends the lower-cased `text` to `out`. The result is always valid UTF-8, and
// lower-casing two texts joined at an ASCII byte equals joining their lower-cased forms.
void AppendLower(std::string& out, std::string_view text);

inline std::string Lower(std::string_view text) {
  std::string out;
  AppendLower(out, text);
  return out;
}

}  // namespace vorq::app
