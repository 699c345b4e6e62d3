// What the agent tells monitoring about itself: the status file (status.json in its home)
// in JSON, rewritten at start and after each scan, and read back by vorq-status and by
// the next start. Times are whole seconds since the epoch here and RFC 3339 texts with
// the local offset in the file, as the log lines have them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "src/app/scan/scan_result.h"
#include "src/app/scan/scan_summary.h"

namespace vorq::app {

struct LastScan {
  int64_t started = 0;
  int64_t ended = 0;
  double seconds = 0;  // as the steady clock measured it
  bool full = false;
  ScanOutcome outcome = ScanOutcome::kBrokenOff;
  std::string error;  // why it was refused or broke off
  ScanSummary summary;
};

struct BlackListStatus {
  BlackListSource source = BlackListSource::kNone;  // of the list the last scan walked with
  uint64_t rows = 0;
  std::optional<int64_t> fetched;  // the last list the server gave
};

// Scans since the process started, by outcome.
struct ScanTotals {
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t broken_off = 0;
};

struct AgentStatus {
  std::string version;
  int64_t pid = 0;
  int64_t started = 0;               // this process
  std::optional<int64_t> next_scan;  // the scan schedule's next activation, before its splay
  BlackListStatus blacklist;
  std::optional<LastScan> last_scan;
  std::optional<int64_t> last_accepted;  // when the server last accepted a report
  ScanTotals scans;
};

// The file's text, one JSON object:
//   {"version":"1.0.2-main","pid":123,"started":"2024-07-05T12:10:08+08:00","next_scan":null,
//    "blacklist":{"source":"server","rows":12,"fetched":"..."},
//    "last_scan":{"started":"...","ended":"...","seconds":1.4,"full":false,"outcome":"accepted",
//                 "error":"","directories":0,"entries":0,"findings":0,"removed":0,"quarantined":0,
//                 "changed":0,"kept":0,"protected":0,"held":0,"left_out":0},
//    "last_accepted":"...","scans":{"accepted":1,"refused":0,"broken_off":0}}
// "last_scan" is null before the first scan the status knows of. Bytes of the texts that are
// not UTF-8 (a server's reply, a file name) are written as U+FFFD.
std::string StatusJson(const AgentStatus& status);

// Reads a status file's text back; an error names what is missing or malformed.
Error ParseStatusJson(std::string_view text, AgentStatus& status);

// The most of a status file its readers take: far above what the agent writes (about 1 KiB,
// an error text being cut at 4 KiB).
inline constexpr size_t kMaxStatusFileBytes = 64 * 1024;

// "2024-07-05T12:10:08+08:00" in the local zone, and back (any offset, or Z).
std::string StatusTime(int64_t unix_seconds);
std::optional<int64_t> ParseStatusTime(std::string_view text);

}  // namespace vorq::app
