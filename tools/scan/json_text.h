// Paths and names as JSON strings, for the dry-run scanner's report.
#pragma once

#include <string>
#include <string_view>

namespace vorq::scan {

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped,
// other characters as they stand, and bytes that are not UTF-8 replaced by U+FFFD.
void AppendJsonText(std::string& out, std::string_view text);

}  // namespace vorq::scan
