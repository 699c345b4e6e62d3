#include "tools/status/verdict.h"

#include "lib/base/format.h"

namespace vorq::status {
namespace {

std::string Span(int64_t seconds) {
  if (seconds < 60) return format::Sprintf("%d s", seconds);
  if (seconds < 3600) return format::Sprintf("%d min", seconds / 60);
  if (seconds < 48 * 3600) return format::Sprintf("%d h %d min", seconds / 3600, seconds / 60 % 60);
  return format::Sprintf("%d days %d h", seconds / 86400, seconds / 3600 % 24);
}

Verdict Say(Status status, const std::string& why) {
  static constexpr const char* kNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  return {status, std::string("vorq ") + kNames[status] + ": " + why};
}

}  // namespace

std::string Ago(int64_t then, int64_t now) {
  if (then == now) return "just now";
  return then < now ? Span(now - then) + " ago" : "in " + Span(then - now);
}

Verdict Judge(const app::AgentStatus& s, int64_t now, std::chrono::seconds max_age, bool running) {
  if (!running) return Say(kCritical, format::Sprintf("the agent (pid %d) is not running", s.pid));
  if (!s.last_scan) return Say(kCritical, "no scan has ended yet");
  const app::LastScan& last = *s.last_scan;
  if (now - last.ended > max_age.count()) {
    return Say(kCritical, format::Sprintf("no scan ended in the last %s; the last one %s", Span(max_age.count()),
                                          Ago(last.ended, now)));
  }
  if (s.next_scan && now - *s.next_scan > std::chrono::seconds(kNextScanGrace).count()) {
    return Say(kCritical, "the scheduled scan due " + Ago(*s.next_scan, now) + " has not come");
  }
  switch (last.outcome) {
    case app::ScanOutcome::kRefused:
      return Say(kWarning,
                 "the last scan's report was refused " + Ago(last.ended, now) + ": " + format::Shown(last.error));
    case app::ScanOutcome::kBrokenOff:
      return Say(kWarning, "the last scan broke off " + Ago(last.ended, now) + ": " + format::Shown(last.error));
    case app::ScanOutcome::kAccepted: break;
  }
  return Say(kOk, "the last report was accepted " + Ago(last.ended, now));
}

}  // namespace vorq::status
