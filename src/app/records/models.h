// The scan results the agent stores and reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/format.h"

namespace vorq::app {

// The record stored under "warning" (the last report: one WarnInfo JSON text per
// blacklist row with findings, and the scan time in Unix seconds) and under "error"
// (the outcome of the last upload, and 52).
struct Value {
  std::vector<std::string> Son;
  int64_t DirTime = 0;
};

// One finding: a blacklist row's name and the paths that matched it.
struct WarnInfo {
  std::string Name;
  std::vector<std::string> Path;
};

void FormatValue(std::string& out, const Value& v, const format::Spec& spec);
void FormatValue(std::string& out, const WarnInfo& w, const format::Spec& spec);

// The compact JSON text of a finding, {"Name":"...","Path":["...",...]}, as the
// organisation server receives it. Inside strings "<", ">" and "&" are written as
// \u003c, \u003e and \u0026, U+2028 and U+2029 are escaped, and each byte that is not
// part of valid UTF-8 becomes \ufffd: file names are arbitrary bytes.
std::string ToJSON(const WarnInfo& w);
// The same for a name and its paths where they are held anyway.
std::string ToJSON(std::string_view name, std::span<const std::string> paths);

// Appends `s` as one JSON string in exactly the form ToJSON writes it.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace vorq::app
