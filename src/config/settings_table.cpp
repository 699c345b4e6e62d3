#include "src/config/settings_table.h"

#include "src/config/origin.h"
#include "src/config/setting_values.h"
#include "src/config/trusted_file.h"

namespace vorq::config {
namespace {

// The server's address and trusted roots are stored even when refused: a request then
// fails, where the default would send it elsewhere or trust more roots.
Error ApplyOrgUrl(const std::string& text, uid_t, Settings& out) {
  out.org_url = text;
  return CheckOrigin(text);
}

// A bundle of roots well above the system's own (about 200 KiB).
constexpr size_t kMaxRootsBytes = size_t{1} << 20;

Error ApplyOrgCa(const std::string& text, uid_t euid, Settings& out) {
  out.org_ca = text;
  out.org_ca_pem.clear();
  if (Error err = ReadTrustedFile(text, euid, kMaxRootsBytes, out.org_ca_pem)) {
    out.org_ca_pem.clear();
    return err;
  }
  return Error();
}

Error ApplyScanRemote(const std::string& text, uid_t, Settings& out) { return ParseBool(text, out.scan_remote); }

// Kept even when refused, like the server's address: the quarantine then refuses it and
// the findings stay, where the default would remove them for good.
Error ApplyQuarantine(const std::string& text, uid_t, Settings& out) {
  out.quarantine = text;
  return CheckAbsolutePath(text);
}

Error ApplyQuarantineMax(const std::string& text, uid_t, Settings& out) {
  return ParseByteCount(text, out.quarantine_max);
}

Error ApplyScanPriority(const std::string& text, uid_t, Settings& out) {
  return ParseScanPriority(text, out.scan_priority);
}

Error ApplyProtect(const std::string& text, uid_t, Settings& out) { return ParsePathList(text, out.protect); }

Error ApplyRemoveMax(const std::string& text, uid_t, Settings& out) { return ParseCountOrNone(text, out.remove_max); }

Error ApplyReportOnly(const std::string& text, uid_t, Settings& out) { return ParseBool(text, out.report_only); }
Error ApplyScanSchedule(const std::string& text, uid_t, Settings& out) {
  if (Error err = CheckSchedule(text)) return err;
  out.scan_schedule = text;
  return Error();
}

Error ApplyScanSplay(const std::string& text, uid_t, Settings& out) { return ParseDuration(text, out.scan_splay); }

Error ApplyMetricsFile(const std::string& text, uid_t, Settings& out) {
  if (Error err = CheckAbsolutePath(text)) return err;
  out.metrics_file = text;
  return Error();
}

Error ApplyLogLevel(const std::string& text, uid_t, Settings& out) { return ParseLogLevel(text, out.log_level); }

Error ApplyControlUsers(const std::string& text, uid_t, Settings& out) {
  return ParseUserList(text, out.control_users);
}

// The environment-only settings take any text, as they always have.
Error ApplyHome(const std::string& text, uid_t, Settings& out) {
  out.home = text;
  return Error();
}

Error ApplyScanRoot(const std::string& text, uid_t, Settings& out) {
  out.scan_root = text;
  return Error();
}

Error ApplyConf(const std::string& text, uid_t, Settings& out) {
  out.file = text;
  return Error();
}

Error ApplyVendorConf(const std::string& text, uid_t, Settings& out) {
  out.vendor_file = text;
  return Error();
}

constexpr SettingRow kRows[] = {
    {"org_url", "VORQ_ORG_URL", "the build's default", ApplyOrgUrl,
     "the organisation server's base URL, an https origin such as https://org.example:8443"},
    {"org_ca", "VORQ_ORG_CA", "the system's trust store", ApplyOrgCa,
     "a PEM file of the roots that vouch for the server, replacing the system's trust store"},
    {"scan_remote", "VORQ_SCAN_REMOTE", "false", ApplyScanRemote,
     "walk network and FUSE file systems too (1, 0, true or false)"},
    {"quarantine", "VORQ_QUARANTINE", "none: removal is final", ApplyQuarantine,
     "an absolute directory where findings are moved instead of removed"},
    {"quarantine_max", "VORQ_QUARANTINE_MAX", "1G", ApplyQuarantineMax,
     "the most the quarantine holds, in bytes with an optional K, M, G, KiB, MiB or GiB (powers of 1024)"},
    {"scan_priority", "VORQ_SCAN_PRIORITY", "idle", ApplyScanPriority,
     "idle: the walk yields the processor and the disk to everything else; normal: it does not"},
    {"protect", "VORQ_PROTECT", "none", ApplyProtect,
     "absolute paths, separated by commas, that are never removed, nor anything below them"},
    {"remove_max", "VORQ_REMOVE_MAX", "1000", ApplyRemoveMax,
     "the most findings owned by root in directories only root can write that one blacklist removes, or none"},
    {"report_only", "VORQ_REPORT_ONLY", "false", ApplyReportOnly,
     "walk and report as always, but remove and quarantine nothing (1, 0, true or false)"},
    {"control_users", "VORQ_CONTROL_USERS", "none: root alone", ApplyControlUsers,
     "user names or uids, separated by commas, who may stop the agent or start a scan besides root"},
    {"scan_schedule", "VORQ_SCAN_SCHEDULE", "none: no scheduled scans", ApplyScanSchedule,
     "when to scan besides the start-up scan and start requests: five fields or @daily, @every 6h and the like"},
    {"scan_splay", "VORQ_SCAN_SPLAY", "0s", ApplyScanSplay,
     "the start-up scan and each scheduled scan first wait a random time below this, such as 1h"},
    {"metrics_file", "VORQ_METRICS_FILE", "none: no metrics", ApplyMetricsFile,
     "an absolute path where each scan's figures are written in the Prometheus text format"},
    {"log_level", "VORQ_LOG_LEVEL", "trace", ApplyLogLevel,
     "the least severe level logged: panic, fatal, error, warning, info, debug or trace"},
    {"", "VORQ_HOME", "the program's path less its last 14 bytes", ApplyHome,
     "the home directory when -config is not given"},
    {"", "VORQ_SCAN_ROOT", "/", ApplyScanRoot,
     "walk this directory instead of /; findings are still reported by absolute paths"},
    {"", "VORQ_CONF", kSettingsFile, ApplyConf, "the settings file to read instead"},
    {"", "VORQ_VENDOR_CONF", kVendorSettingsFile, ApplyVendorConf,
     "the package's defaults file to read instead, before the settings file"},
};

}  // namespace

std::span<const SettingRow> SettingsTable() { return kRows; }

}  // namespace vorq::config
