#include "src/config/setting_values.h"

#include <pwd.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "lib/base/format.h"
#include "lib/sched/duration.h"
#include "lib/sched/parser.h"

namespace vorq::config {

Error ParseBool(std::string_view text, bool& value) {
  if (text == "1" || text == "true") {
    value = true;
  } else if (text == "0" || text == "false") {
    value = false;
  } else {
    return Error("not a boolean (1, 0, true or false)");
  }
  return Error();
}

Error ParseByteCount(std::string_view text, uint64_t& value) {
  const Error bad("not a byte count (a number with an optional K, M, G, KiB, MiB or GiB)");
  uint64_t number = 0;
  // from_chars takes no leading blank or sign, so " 1" and "-1" are refused; end is left where the
  // unit starts.
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (err == std::errc::result_out_of_range) return Error("too large a byte count");
  if (err != std::errc() || end == text.data()) return bad;
  std::string_view unit = text.substr(static_cast<size_t>(end - text.data()));
  while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t')) unit.remove_prefix(1);
  unsigned shift = 0;
  if (unit.empty()) {
    shift = 0;
  } else if (unit == "K" || unit == "KiB") {
    shift = 10;
  } else if (unit == "M" || unit == "MiB") {
    shift = 20;
  } else if (unit == "G" || unit == "GiB") {
    shift = 30;
  } else {
    return bad;
  }
  // Compared before shifting, since the shift would drop high bits silently. "512 MiB" gives 512
  // << 20 = 536870912; with G, the largest number that passes is 17179869183.
  if (number > (std::numeric_limits<uint64_t>::max() >> shift)) return Error("too large a byte count");
  value = number << shift;
  return Error();
}

Error CheckAbsolutePath(std::string_view text) {
  return text.starts_with('/') ? Error() : Error("not an absolute path");
}

Error ParsePathList(std::string_view text, std::vector<std::string>& value) {
  std::vector<std::string> paths;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view path = text.substr(0, comma);
    while (!path.empty() && blank(path.front())) path.remove_prefix(1);
    while (!path.empty() && blank(path.back())) path.remove_suffix(1);
    if (!path.starts_with('/')) {
      return Error(path.empty() ? "an empty path in the list" : "not an absolute path: " + std::string(path));
    }
    paths.emplace_back(path);
    if (comma == text.npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return Error("an empty path in the list");
  }
  value = std::move(paths);
  return Error();
}

Error ParseCountOrNone(std::string_view text, std::optional<uint64_t>& value) {
  if (text == "none") {
    value.reset();
    return Error();
  }
  uint64_t number = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (err != std::errc() || end != text.data() + text.size() || number == 0) {
    return Error("neither a whole number of at least 1 nor none");
  }
  value = number;
  return Error();
}

namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

Error parseUser(std::string_view item, uid_t& uid) {
  if (item.find_first_not_of("0123456789") == std::string_view::npos) {
    // (uid_t)-1 means "no user" to the system calls that take one.
    uint64_t number = 0;
    const auto [end, err] = std::from_chars(item.data(), item.data() + item.size(), number);
    if (err != std::errc() || end != item.data() + item.size() || number >= std::numeric_limits<uid_t>::max()) {
      return Error(format::Sprintf("%q is not a uid", item));
    }
    uid = static_cast<uid_t>(number);
    return Error();
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  const std::string name(item);
  const int err = ::getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found);
  if (err != 0) return Error(format::Sprintf("user %q not looked up: %s", item, std::strerror(err)));
  if (!found) return Error(format::Sprintf("no user %q", item));
  uid = found->pw_uid;
  return Error();
}

}  // namespace

Error ParseUserList(std::string_view text, std::vector<uid_t>& uids) {
  std::vector<uid_t> parsed;
  if (!trimBlanks(text).empty()) {
    for (size_t pos = 0; pos <= text.size();) {
      size_t comma = text.find(',', pos);
      if (comma == std::string_view::npos) comma = text.size();
      const std::string_view item = trimBlanks(text.substr(pos, comma - pos));
      if (item.empty()) return Error("an empty name in the list");
      uid_t uid = 0;
      if (Error err = parseUser(item, uid)) return err;
      parsed.push_back(uid);
      pos = comma + 1;
    }
  }
  uids = std::move(parsed);
  return Error();
}

Error ParseScanPriority(std::string_view text, ScanPriority& value) {
  if (text == "idle") {
    value = ScanPriority::kIdle;
  } else if (text == "normal") {
    value = ScanPriority::kNormal;
  } else {
    return Error("neither idle nor normal");
  }
  return Error();
}

Error CheckSchedule(std::string_view text) {
  const auto [schedule, err] = sched::Parser().Parse(text);
  return err;
}

Error ParseDuration(std::string_view text, std::chrono::seconds& value) {
  const auto [duration, err] = sched::ParseDuration(text);
  if (err) return Error("not a duration (such as 90s, 15m or 1h30m)");
  if (duration < std::chrono::nanoseconds{0}) return Error("a negative duration");
  value = std::chrono::floor<std::chrono::seconds>(duration);
  return Error();
}

Error ParseLogLevel(std::string_view text, log::Level& value) {
  for (int i = static_cast<int>(log::Level::Panic); i <= static_cast<int>(log::Level::Trace); ++i) {
    if (log::LevelName(static_cast<log::Level>(i)) == text) {
      value = static_cast<log::Level>(i);
      return Error();
    }
  }
  return Error("not a level (panic, fatal, error, warning, info, debug or trace)");
}

}  // namespace vorq::config
