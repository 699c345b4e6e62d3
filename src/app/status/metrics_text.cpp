#include "src/app/status/metrics_text.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "lib/base/format.h"

namespace vorq::app {
namespace {

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

class Writer {
 public:
  void Metric(std::string_view name, std::string_view type, std::string_view help) {
    text_ += format::Sprintf("# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
  }
  void Sample(std::string_view name, double value, std::string_view labels = "") {
    text_ += format::Sprintf("%s%s %s\n", name, labels, Number(value));
  }
  void Gauge(std::string_view name, std::string_view help, double value) {
    Metric(name, "gauge", help);
    Sample(name, value);
  }
  std::string Text() && { return std::move(text_); }

 private:
  // Whole numbers without an exponent (counts and times), others as they come.
  static std::string Number(double value) {
    if (std::fabs(value) < 1e15 && value == std::floor(value)) return std::to_string(static_cast<int64_t>(value));
    return format::Sprintf("%.3f", value);
  }

  std::string text_;
};

}  // namespace

std::string MetricsText(const AgentStatus& status) {
  Writer w;
  const LastScan none;
  const LastScan& last = status.last_scan ? *status.last_scan : none;
  const ScanSummary& n = last.summary;

  w.Metric("vorq_info", "gauge", "The vorq agent that wrote these metrics, by version.");
  w.Sample("vorq_info", 1, "{version=\"" + LabelValue(status.version) + "\"}");
  w.Gauge("vorq_last_scan_timestamp_seconds", "When the last scan ended; 0 before the first.",
          static_cast<double>(last.ended));
  w.Gauge("vorq_last_scan_duration_seconds", "How long the last scan took.", last.seconds);
  w.Gauge("vorq_last_scan_success", "1 when the organisation server accepted the last scan's report.",
          status.last_scan && last.outcome == ScanOutcome::kAccepted ? 1 : 0);
  w.Gauge("vorq_last_scan_full", "1 when the last scan was a full one, hidden directories included.",
          last.full ? 1 : 0);
  const struct {
    const char* name;
    const char* help;
    uint64_t value;
  } counts[] = {
      {"vorq_last_scan_findings", "Findings of the last scan; a path that two rows match counts twice.", n.findings},
      {"vorq_last_scan_removed", "Findings the last scan removed.", n.removed},
      {"vorq_last_scan_quarantined", "Findings the last scan moved into the quarantine.", n.quarantined},
      {"vorq_last_scan_changed", "Findings left in place because they were no longer what the walk matched.",
       n.changed},
      {"vorq_last_scan_kept", "Findings left in place that could not be removed, such as directories with entries.",
       n.kept},
      {"vorq_last_scan_protected", "Findings left in place because the system or the agent needs them.", n.protected_},
      {"vorq_last_scan_held", "Findings held back: report only, the cap on removals, or no room in the quarantine.",
       n.held},
      {"vorq_last_scan_left_out", "Findings the report could not hold.", n.left_out},
  };
  for (const auto& c : counts) w.Gauge(c.name, c.help, static_cast<double>(c.value));
  w.Gauge("vorq_last_accepted_timestamp_seconds", "When the organisation server last accepted a report; 0 for never.",
          static_cast<double>(status.last_accepted.value_or(0)));
  w.Gauge("vorq_next_scan_timestamp_seconds", "The scan schedule's next activation, before its splay; 0 for none.",
          static_cast<double>(status.next_scan.value_or(0)));
  w.Gauge("vorq_blacklist_rows", "Rows of the blacklist the last scan walked with.",
          static_cast<double>(status.blacklist.rows));
  w.Gauge("vorq_blacklist_fetch_timestamp_seconds",
          "When the organisation server last gave the blacklist; 0 for never.",
          static_cast<double>(status.blacklist.fetched.value_or(0)));
  w.Metric("vorq_scans_total", "counter", "Scans since the agent started, by outcome.");
  w.Sample("vorq_scans_total", static_cast<double>(status.scans.accepted), "{outcome=\"accepted\"}");
  w.Sample("vorq_scans_total", static_cast<double>(status.scans.refused), "{outcome=\"refused\"}");
  w.Sample("vorq_scans_total", static_cast<double>(status.scans.broken_off), "{outcome=\"broken_off\"}");
  return std::move(w).Text();
}

}  // namespace vorq::app
