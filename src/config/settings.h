// The agent's settings: the package's defaults in /usr/share/vorq/vorq.conf (or the file
// VORQ_VENDOR_CONF names), then /etc/vorq/vorq.conf (or the file VORQ_CONF names), which
// overrides them key by key, then each key's VORQ_* environment variable over both. Both
// files follow the same rules and trust checks. What each setting means, its default and
// its rule are in one table (settings_table.h).
//
// LoadSettings reads them as they stand now. The start-up refuses to run with any problem;
// later readings (one per scan) go through the agent's SettingsKeeper (settings_keeper.h),
// which keeps the last good settings when a reading has a problem. Within a reading, a
// value that breaks its rule leaves its default in place, except for the organisation
// server's address and trusted roots and the quarantine, which are kept as written so that
// whatever relies on them fails rather than falls back on a default that sends elsewhere,
// trusts more or removes for good.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/log/logger.h"

namespace vorq::config {

enum class ScanPriority { kIdle, kNormal };

struct Settings {
  std::string org_url;  // empty: the build's default
  std::string org_ca;   // empty: the system's trust store
  // The roots org_ca names, as read and checked when the settings were read: requests use
  // these bytes, never the file, which may have changed since.
  std::string org_ca_pem;
  bool scan_remote = false;
  std::string quarantine;                // empty: removal is final
  uint64_t quarantine_max = 1073741824;  // bytes
  ScanPriority scan_priority = ScanPriority::kIdle;
  std::vector<std::string> protect;           // absolute paths never removed, with all below them
  std::optional<uint64_t> remove_max = 1000;  // system findings one blacklist removes; none: no cap
  bool report_only = false;                   // walk and report, remove nothing
  // Besides root, the users who may stop the agent or start a scan on the control port.
  std::vector<uid_t> control_users;
  std::string scan_schedule;           // in the scheduler's syntax; empty: no scheduled scans
  std::chrono::seconds scan_splay{0};  // scheduled and start-up scans wait a random time below it
  std::string metrics_file;            // empty: no metrics written
  log::Level log_level = log::Level::Trace;
  // Environment only.
  std::string home;                // VORQ_HOME; empty: derived from the program path
  std::string scan_root;           // VORQ_SCAN_ROOT; empty: "/"
  std::string file;                // the settings file that was looked at
  bool file_found = false;         // it was there and could be read
  std::string vendor_file;         // the package's defaults file that was looked at
  bool vendor_file_found = false;  // it was there and could be read
};

// The files read when VORQ_CONF or VORQ_VENDOR_CONF is unset or empty.
inline constexpr char kSettingsFile[] = "/etc/vorq/vorq.conf";
inline constexpr char kVendorSettingsFile[] = "/usr/share/vorq/vorq.conf";

// Where one setting's value came from.
struct SettingSource {
  std::string_view name;  // the key, or the variable of an environment-only setting
  std::string text;       // as given, a password in a URL shown as ***; the default's text when given nowhere
  // "default", "vendor file /usr/share/vorq/vorq.conf:4", "/etc/vorq/vorq.conf:7" or
  // "variable VORQ_ORG_URL"; the last that gave a value, good or not.
  std::string from = "default";
};

// Looks up an environment variable; null when unset.
using Getenv = std::function<const char*(const char*)>;

struct LoadedSettings {
  Settings settings;
  // One line per problem, naming the file and line and key, or the variable:
  //   /etc/vorq/vorq.conf:7: unknown key "org_ur"
  std::vector<std::string> problems;
  // One per setting, in the order of the table.
  std::vector<SettingSource> sources;
};

// The settings from the file and the environment `getenv` gives. When `euid` is root, a
// settings file or org_ca file that is not owned by root or is writable by group or
// others is a problem, and an untrusted settings file is not read. A missing file means
// the defaults.
LoadedSettings LoadSettings(const Getenv& getenv, uid_t euid);

// The settings as the file and this process's environment stand now.
Settings CurrentSettings();

// The VORQ_* variables that `environment` ("NAME=value" entries) sets and that a service
// started by a service manager does not see, in the order given. VORQ_HOME is not among
// them: the home is written into the service's command line.
std::vector<std::string> VariablesServicesDoNotSee(const std::vector<std::string>& environment);

}  // namespace vorq::config
