#include "src/app/status/agent_status.h"

#include <date/date.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "lib/base/time_value.h"

namespace vorq::app {
namespace {

using Json = nlohmann::ordered_json;

Json TimeOrNull(const std::optional<int64_t>& t) { return t ? Json(StatusTime(*t)) : Json(nullptr); }

// Reads the member `key` of `object` into `out` when it has the right type.
template <class T>
bool Get(const Json& object, const char* key, T& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  try {
    out = it->get<T>();
  } catch (const Json::exception&) {
    return false;
  }
  return true;
}

bool GetTime(const Json& object, const char* key, int64_t& out) {
  std::string text;
  if (!Get(object, key, text)) return false;
  const std::optional<int64_t> t = ParseStatusTime(text);
  if (!t) return false;
  out = *t;
  return true;
}

// A member that holds a time or null.
bool GetTimeOrNull(const Json& object, const char* key, std::optional<int64_t>& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_null()) {
    out.reset();
    return true;
  }
  int64_t t = 0;
  if (!GetTime(object, key, t)) return false;
  out = t;
  return true;
}

// The value among `values` whose name `name_of` gives as `name`.
template <class E>
bool ParseName(const std::string& name, std::initializer_list<E> values, std::string_view (*name_of)(E), E& out) {
  for (const E value : values) {
    if (name_of(value) == name) {
      out = value;
      return true;
    }
  }
  return false;
}

bool ParseOutcome(const std::string& name, ScanOutcome& out) {
  return ParseName(name, {ScanOutcome::kAccepted, ScanOutcome::kRefused, ScanOutcome::kBrokenOff}, OutcomeName, out);
}

bool ParseSource(const std::string& name, BlackListSource& out) {
  return ParseName(name, {BlackListSource::kServer, BlackListSource::kStore, BlackListSource::kNone}, SourceName, out);
}

Json LastScanJson(const LastScan& s) {
  const ScanSummary& n = s.summary;
  return Json{{"started", StatusTime(s.started)},
              {"ended", StatusTime(s.ended)},
              {"seconds", s.seconds},
              {"full", s.full},
              {"outcome", OutcomeName(s.outcome)},
              {"error", s.error},
              {"directories", n.walk.directories},
              {"entries", n.walk.entries},
              {"findings", n.findings},
              {"removed", n.removed},
              {"quarantined", n.quarantined},
              {"changed", n.changed},
              {"kept", n.kept},
              {"protected", n.protected_},
              {"held", n.held},
              {"left_out", n.left_out}};
}

Error ParseLastScan(const Json& j, LastScan& s) {
  std::string outcome;
  ScanSummary& n = s.summary;
  if (!j.is_object() || !GetTime(j, "started", s.started) || !GetTime(j, "ended", s.ended) ||
      !Get(j, "seconds", s.seconds) || !Get(j, "full", s.full) || !Get(j, "outcome", outcome) ||
      !ParseOutcome(outcome, s.outcome) || !Get(j, "error", s.error) || !Get(j, "directories", n.walk.directories) ||
      !Get(j, "entries", n.walk.entries) || !Get(j, "findings", n.findings) || !Get(j, "removed", n.removed) ||
      !Get(j, "quarantined", n.quarantined) || !Get(j, "changed", n.changed) || !Get(j, "kept", n.kept) ||
      !Get(j, "protected", n.protected_) || !Get(j, "held", n.held) || !Get(j, "left_out", n.left_out)) {
    return Error("last_scan: a member is missing or of the wrong type");
  }
  return Error();
}

}  // namespace

std::string StatusTime(int64_t unix_seconds) { return TimeValue::FromUnixLocal(unix_seconds).RFC3339(); }

std::optional<int64_t> ParseStatusTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then Z or +HH:MM / -HH:MM: nothing more, nothing less.
  const std::string s(text);
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, offset_hours = 0, offset_minutes = 0;
  char sign = 0;
  int end = 0;
  if (s.size() == 20 && s[19] == 'Z') {
    if (std::sscanf(s.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ%n", &year, &month, &day, &hour, &minute, &second, &end) != 6)
      return std::nullopt;
  } else if (s.size() == 25) {
    if (std::sscanf(s.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%c%2u:%2u%n", &year, &month, &day, &hour, &minute, &second,
                    &sign, &offset_hours, &offset_minutes, &end) != 9 ||
        (sign != '+' && sign != '-'))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{year}, date::month{month}, date::day{day}};
  if (static_cast<size_t>(end) != s.size() || !ymd.ok() || hour > 23 || minute > 59 || second > 60 ||
      offset_hours > 23 || offset_minutes > 59) {
    return std::nullopt;
  }
  const int64_t offset = (sign == '-' ? -1 : 1) * static_cast<int64_t>(offset_hours * 3600 + offset_minutes * 60);
  const int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string StatusJson(const AgentStatus& status) {
  const Json json{
      {"version", status.version},
      {"pid", status.pid},
      {"started", StatusTime(status.started)},
      {"next_scan", TimeOrNull(status.next_scan)},
      {"blacklist",
       {{"source", SourceName(status.blacklist.source)},
        {"rows", status.blacklist.rows},
        {"fetched", TimeOrNull(status.blacklist.fetched)}}},
      {"last_scan", status.last_scan ? LastScanJson(*status.last_scan) : Json(nullptr)},
      {"last_accepted", TimeOrNull(status.last_accepted)},
      {"scans",
       {{"accepted", status.scans.accepted},
        {"refused", status.scans.refused},
        {"broken_off", status.scans.broken_off}}},
  };
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Error ParseStatusJson(std::string_view text, AgentStatus& status) {
  const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Error("not JSON");
  if (!json.is_object()) return Error("not a JSON object");
  AgentStatus s;
  if (!Get(json, "version", s.version) || !Get(json, "pid", s.pid) || !GetTime(json, "started", s.started) ||
      !GetTimeOrNull(json, "next_scan", s.next_scan) || !GetTimeOrNull(json, "last_accepted", s.last_accepted)) {
    return Error("version, pid, started, next_scan or last_accepted is missing or of the wrong type");
  }
  const auto blacklist = json.find("blacklist");
  std::string source;
  if (blacklist == json.end() || !blacklist->is_object() || !Get(*blacklist, "source", source) ||
      !ParseSource(source, s.blacklist.source) || !Get(*blacklist, "rows", s.blacklist.rows) ||
      !GetTimeOrNull(*blacklist, "fetched", s.blacklist.fetched)) {
    return Error("blacklist: a member is missing or of the wrong type");
  }
  const auto last_scan = json.find("last_scan");
  if (last_scan == json.end()) return Error("last_scan is missing");
  if (!last_scan->is_null()) {
    LastScan scan;
    if (Error err = ParseLastScan(*last_scan, scan)) return err;
    s.last_scan = scan;
  }
  const auto scans = json.find("scans");
  if (scans == json.end() || !scans->is_object() || !Get(*scans, "accepted", s.scans.accepted) ||
      !Get(*scans, "refused", s.scans.refused) || !Get(*scans, "broken_off", s.scans.broken_off)) {
    return Error("scans: a member is missing or of the wrong type");
  }
  status = std::move(s);
  return Error();
}

}  // namespace vorq::app
