#include "tools/status/report.h"

#include "lib/base/format.h"
#include "tools/status/verdict.h"

namespace vorq::status {
namespace {

std::string When(const std::optional<int64_t>& t, int64_t now, const char* never) {
  return t ? app::StatusTime(*t) + " (" + Ago(*t, now) + ")" : never;
}

}  // namespace

std::string Report(const app::AgentStatus& s, int64_t now) {
  std::string out =
      format::Sprintf("agent:         vorq %s, pid %d, started %s\n", s.version, s.pid, When(s.started, now, ""));
  if (s.last_scan) {
    const app::LastScan& l = *s.last_scan;
    const app::ScanSummary& n = l.summary;
    out += format::Sprintf("last scan:     %s, %s, ended %s, took %.1f s\n", app::OutcomeName(l.outcome),
                           l.full ? "full" : "not full", When(l.ended, now, ""), l.seconds);
    if (!l.error.empty()) out += "               " + format::Shown(l.error) + "\n";
    out += format::Sprintf(
        "               %d directories, %d entries, %d findings: %d removed, %d quarantined, %d changed, %d kept, "
        "%d protected, %d held, %d left out\n",
        n.walk.directories, n.walk.entries, n.findings, n.removed, n.quarantined, n.changed, n.kept, n.protected_,
        n.held, n.left_out);
  } else {
    out += "last scan:     none yet\n";
  }
  out += format::Sprintf("blacklist:     %d rows from %s, last fetched from the server %s\n", s.blacklist.rows,
                         s.blacklist.source == app::BlackListSource::kServer  ? "the server"
                         : s.blacklist.source == app::BlackListSource::kStore ? "the stored copy"
                                                                              : "nowhere",
                         When(s.blacklist.fetched, now, "never"));
  out += "last accepted: " + When(s.last_accepted, now, "never") + "\n";
  out += "next scan:     " + When(s.next_scan, now, "none scheduled") + "\n";
  return out;
}

}  // namespace vorq::status
