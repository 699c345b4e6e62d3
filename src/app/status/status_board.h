// The agent's status as it goes: kept in memory, and written out whole to the status
// file (and the metrics file, when one is set) each time it is published.
//
// The status file is HOME/status.json: the home is root's and readable by everyone,
// while run/ is root's alone, and monitoring users must be able to read it. Both files
// are replaced as a whole (utils::ReplaceFile), mode 0644. A failed write is one warning
// line; the next publish tries again.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "src/app/scan/scan_result.h"
#include "src/app/status/agent_status.h"

namespace vorq::app {

class StatusBoard {
 public:
  // Publishes to `home`/status.json, starting from `status`.
  StatusBoard(std::string home, AgentStatus status);

  // The status this process starts with: its own version, pid and start, and what the
  // last status file in `home` knew of scans, reports and the list. A missing or
  // unreadable file (one a user other than root could have written, for root) gives
  // nothing of them.
  static AgentStatus AtStart(const std::string& home, std::string version, int64_t pid, int64_t started);

  // Takes in what a scan did.
  void Scanned(const ScanResult& result);
  void SetNextScan(std::optional<int64_t> next_scan);
  // Where the metrics go from the next publish on; empty for nowhere.
  void SetMetricsFile(std::string path);

  void Publish();

  AgentStatus Status() const;
  std::string StatusPath() const { return home_ + "/status.json"; }

 private:
  const std::string home_;
  mutable std::mutex mu_;  // guards the members below and serialises the writes
  AgentStatus status_;
  std::string metrics_file_;
};

}  // namespace vorq::app
