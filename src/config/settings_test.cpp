#include "src/config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "src/config/setting_values.h"
#include "src/config/settings_table.h"
#include "testkit/base/build_path.h"
#include "testkit/base/temp_dir.h"

namespace vorq::config {
namespace {

using testkit::TempDir;
using testkit::WriteFile;

// Handed to the loader as the effective user: 0 turns on the ownership and write-permission
// checks, and another id turns them off.
constexpr uid_t kRoot = 0;
constexpr uid_t kUser = 1000;

// A settings file and a defaults file of the test's own, and an environment that names them.
class SettingsTest : public testing::Test {
 protected:
  SettingsTest() {
    env_["VORQ_CONF"] = Conf();
    env_["VORQ_VENDOR_CONF"] = Vendor();
  }

  std::string Conf() const { return dir_ / "vorq.conf"; }
  std::string Vendor() const { return dir_ / "vendor.conf"; }
  void Write(const std::string& text, mode_t mode = 0600) {
    WriteFile(Conf(), text);
    ::chmod(Conf().c_str(), mode);
  }
  void WriteVendor(const std::string& text) {
    WriteFile(Vendor(), text);
    ::chmod(Vendor().c_str(), 0644);
  }
  LoadedSettings Load(uid_t euid = kRoot) {
    return LoadSettings(
        [this](const char* name) {
          const auto found = env_.find(name);
          return found == env_.end() ? nullptr : found->second.c_str();
        },
        euid);
  }

  TempDir dir_{"settings"};
  std::map<std::string, std::string> env_;
};

void ExpectDefaults(const Settings& s) {
  EXPECT_EQ(s.org_url, "");
  EXPECT_EQ(s.org_ca, "");
  EXPECT_FALSE(s.scan_remote);
  EXPECT_EQ(s.quarantine, "");
  EXPECT_EQ(s.quarantine_max, 1073741824u);
  EXPECT_EQ(s.scan_priority, ScanPriority::kIdle);
  EXPECT_EQ(s.protect, std::vector<std::string>{});
  EXPECT_EQ(s.remove_max, uint64_t{1000});
  EXPECT_FALSE(s.report_only);
  EXPECT_TRUE(s.control_users.empty());
  EXPECT_EQ(s.scan_schedule, "");
  EXPECT_EQ(s.scan_splay, std::chrono::seconds(0));
  EXPECT_EQ(s.metrics_file, "");
  EXPECT_EQ(s.log_level, log::Level::Trace);
}

TEST_F(SettingsTest, MissingFileMeansDefaults) {
  const LoadedSettings loaded = Load();
  EXPECT_TRUE(loaded.problems.empty());
  ExpectDefaults(loaded.settings);
  EXPECT_EQ(loaded.settings.file, Conf());

  EXPECT_EQ(loaded.settings.vendor_file, Vendor());
  EXPECT_FALSE(loaded.settings.vendor_file_found);

  env_.erase("VORQ_CONF");
  env_.erase("VORQ_VENDOR_CONF");
  EXPECT_EQ(Load(kUser).settings.file, "/etc/vorq/vorq.conf");
  EXPECT_EQ(Load(kUser).settings.vendor_file, "/usr/share/vorq/vorq.conf");
}

TEST_F(SettingsTest, EveryKeyFromTheFileAndTheEnvironmentOverIt) {
  const std::string ca = dir_ / "ca.pem";
  WriteFile(ca, "roots\n");
  ::chmod(ca.c_str(), 0644);
  Write(
      "# deployed\n"
      "org_url = https://org.example:8443\n"
      "org_ca = " +
      ca +
      "\n"
      "scan_remote = true ; inline comment\n"
      "quarantine = /var/lib/vorq/quarantine\n"
      "\n"
      "quarantine_max = 512M\n"
      "scan_priority = normal\n"
      "protect = /srv/keep , /opt/tools\n"
      "remove_max = none\n"
      "report_only = 1\n"
      "control_users = root, 1001\n"
      "scan_schedule = 30 2 * * mon-fri\n"
      "scan_splay = 1h30m\n"
      "metrics_file = /var/lib/prometheus/node-exporter/vorq.prom\n"
      "log_level = info\n");
  LoadedSettings loaded = Load();
  EXPECT_EQ(loaded.problems, std::vector<std::string>{});
  EXPECT_EQ(loaded.settings.org_url, "https://org.example:8443");
  EXPECT_EQ(loaded.settings.org_ca, ca);
  EXPECT_TRUE(loaded.settings.scan_remote);
  EXPECT_EQ(loaded.settings.quarantine, "/var/lib/vorq/quarantine");
  EXPECT_EQ(loaded.settings.quarantine_max, 512u << 20);
  EXPECT_EQ(loaded.settings.scan_priority, ScanPriority::kNormal);
  EXPECT_EQ(loaded.settings.protect, (std::vector<std::string>{"/srv/keep", "/opt/tools"}));
  EXPECT_EQ(loaded.settings.remove_max, std::nullopt);
  EXPECT_TRUE(loaded.settings.report_only);
  EXPECT_EQ(loaded.settings.control_users, (std::vector<uid_t>{0, 1001}));
  EXPECT_EQ(loaded.settings.scan_schedule, "30 2 * * mon-fri");
  EXPECT_EQ(loaded.settings.scan_splay, std::chrono::seconds(5400));
  EXPECT_EQ(loaded.settings.metrics_file, "/var/lib/prometheus/node-exporter/vorq.prom");
  EXPECT_EQ(loaded.settings.log_level, log::Level::Info);

  env_ = {{"VORQ_CONF", Conf()},
          {"VORQ_VENDOR_CONF", Vendor()},
          {"VORQ_ORG_URL", "https://other.example"},
          {"VORQ_ORG_CA", ""},  // empty is unset, as it always was
          {"VORQ_SCAN_REMOTE", "0"},
          {"VORQ_QUARANTINE", "/q"},
          {"VORQ_QUARANTINE_MAX", "2 GiB"},
          {"VORQ_SCAN_PRIORITY", "idle"},
          {"VORQ_PROTECT", "/x"},
          {"VORQ_REMOVE_MAX", "25"},
          {"VORQ_REPORT_ONLY", "false"},
          {"VORQ_CONTROL_USERS", "4242"},
          {"VORQ_SCAN_SCHEDULE", "@every 6h"},
          {"VORQ_SCAN_SPLAY", "0"},
          {"VORQ_METRICS_FILE", "/run/vorq.prom"},
          {"VORQ_LOG_LEVEL", "warning"},
          {"VORQ_HOME", "/home/of/vorq"},
          {"VORQ_SCAN_ROOT", "stage"}};
  loaded = Load();
  EXPECT_EQ(loaded.problems, std::vector<std::string>{});
  EXPECT_EQ(loaded.settings.org_url, "https://other.example");
  EXPECT_EQ(loaded.settings.org_ca, ca);
  EXPECT_FALSE(loaded.settings.scan_remote);
  EXPECT_EQ(loaded.settings.quarantine, "/q");
  EXPECT_EQ(loaded.settings.quarantine_max, uint64_t{2} << 30);
  EXPECT_EQ(loaded.settings.scan_priority, ScanPriority::kIdle);
  EXPECT_EQ(loaded.settings.protect, std::vector<std::string>{"/x"});
  EXPECT_EQ(loaded.settings.remove_max, uint64_t{25});
  EXPECT_FALSE(loaded.settings.report_only);
  EXPECT_EQ(loaded.settings.control_users, std::vector<uid_t>{4242});
  EXPECT_EQ(loaded.settings.scan_schedule, "@every 6h");
  EXPECT_EQ(loaded.settings.scan_splay, std::chrono::seconds(0));
  EXPECT_EQ(loaded.settings.metrics_file, "/run/vorq.prom");
  EXPECT_EQ(loaded.settings.log_level, log::Level::Warning);
  EXPECT_EQ(loaded.settings.home, "/home/of/vorq");
  EXPECT_EQ(loaded.settings.scan_root, "stage");
}

// Each problem is one line naming the file and line and key, or the variable; a bad value
// leaves the default, except the server's address and roots, which are kept so that the
// requests fail.
TEST_F(SettingsTest, BadValuesAreNamedAndLeaveTheCarefulValue) {
  const std::string missing_ca = dir_ / "missing.pem";
  struct Case {
    std::string line;
    std::string problem;
  } cases[] = {
      {"org_url = http://org.example", "org_url \"http://org.example\": the scheme is not https://"},
      {"org_url = https://user:pw@org.example",
       "org_url \"https://***@org.example\": user information before the host"},
      // curl judges the host and port, loaded only for this check.
      {"org_url = https://org.example:99999",
       "org_url \"https://org.example:99999\": Port number was not a decimal number between 0 and 65535"},
      {"org_ca = " + missing_ca, "org_ca \"" + missing_ca + "\": No such file or directory"},
      {"org_ca = " + dir_.path(), "org_ca \"" + dir_.path() + "\": not a regular file"},
      {"scan_remote = yes", "scan_remote \"yes\": not a boolean (1, 0, true or false)"},
      {"scan_remote = TRUE", "scan_remote \"TRUE\": not a boolean (1, 0, true or false)"},
      {"quarantine = var/q", "quarantine \"var/q\": not an absolute path"},
      {"quarantine_max = 1T",
       "quarantine_max \"1T\": not a byte count (a number with an optional K, M, G, KiB, MiB or GiB)"},
      {"scan_priority = low", "scan_priority \"low\": neither idle nor normal"},
      {"protect = /srv, opt", "protect \"/srv, opt\": not an absolute path: opt"},
      {"protect = /a,,/b", "protect \"/a,,/b\": an empty path in the list"},
      {"protect = /a,", "protect \"/a,\": an empty path in the list"},
      {"remove_max = 0", "remove_max \"0\": neither a whole number of at least 1 nor none"},
      {"remove_max = 10k", "remove_max \"10k\": neither a whole number of at least 1 nor none"},
      {"remove_max = None", "remove_max \"None\": neither a whole number of at least 1 nor none"},
      {"report_only = yes", "report_only \"yes\": not a boolean (1, 0, true or false)"},
      {"control_users = root, no-such-user-of-vorq",
       "control_users \"root, no-such-user-of-vorq\": no user \"no-such-user-of-vorq\""},
      // The scheduler's own parser judges a schedule.
      {"scan_schedule = 61 * * * *", "scan_schedule \"61 * * * *\": end of range (61) above maximum (59): 61"},
      {"scan_schedule = @every day",
       "scan_schedule \"@every day\": failed to parse duration @every day: invalid duration \"day\""},
      {"scan_splay = 1 hour", "scan_splay \"1 hour\": not a duration (such as 90s, 15m or 1h30m)"},
      {"scan_splay = -5m", "scan_splay \"-5m\": a negative duration"},
      {"metrics_file = vorq.prom", "metrics_file \"vorq.prom\": not an absolute path"},
      {"log_level = verbose",
       "log_level \"verbose\": not a level (panic, fatal, error, warning, info, debug or trace)"},
      {"org_ur = https://org.example", "unknown key \"org_ur\""},
      {"scan_root = /srv", "unknown key \"scan_root\""},  // environment only
  };
  for (const Case& c : cases) {
    Write("# one bad line\n" + c.line + "\n");
    const LoadedSettings loaded = Load();
    EXPECT_EQ(loaded.problems, std::vector<std::string>{Conf() + ":2: " + c.problem}) << c.line;
    EXPECT_FALSE(loaded.settings.scan_remote);
    if (!c.line.starts_with("quarantine =")) {
      EXPECT_EQ(loaded.settings.quarantine, "");
    }
    EXPECT_EQ(loaded.settings.quarantine_max, 1073741824u);
    EXPECT_EQ(loaded.settings.scan_priority, ScanPriority::kIdle);
    EXPECT_EQ(loaded.settings.protect, std::vector<std::string>{});
    EXPECT_EQ(loaded.settings.remove_max, uint64_t{1000});
    EXPECT_FALSE(loaded.settings.report_only);
    EXPECT_TRUE(loaded.settings.control_users.empty());
  }
  // Kept as written, so that what relies on them fails rather than falls back on a default
  // that sends elsewhere, trusts more or removes for good.
  Write("org_url = http://org.example\norg_ca = " + missing_ca + "\nquarantine = var/q\n");
  EXPECT_EQ(Load().settings.org_url, "http://org.example");
  EXPECT_EQ(Load().settings.org_ca, missing_ca);
  EXPECT_EQ(Load().settings.quarantine, "var/q");
}

// The package's defaults, the administrator's file over them key by key, the environment
// over both; each setting says where its value came from. Both files are held to the
// same rules.
TEST_F(SettingsTest, VendorFileThenSettingsFileThenVariables) {
  WriteVendor("# the package's\nscan_schedule = @every 24h\nscan_splay = 1h\nscan_priority = normal\n");
  Write("scan_splay = 10m\n\norg_url = https://user:pw@org.example\n");
  env_["VORQ_SCAN_PRIORITY"] = "idle";
  env_["VORQ_SCAN_ROOT"] = "/srv/stage";
  LoadedSettings loaded = Load();
  EXPECT_TRUE(loaded.settings.vendor_file_found);
  EXPECT_EQ(loaded.settings.scan_schedule, "@every 24h");
  EXPECT_EQ(loaded.settings.scan_splay, std::chrono::seconds(600));
  EXPECT_EQ(loaded.settings.scan_priority, ScanPriority::kIdle);
  std::map<std::string, std::pair<std::string, std::string>> sources;
  for (const SettingSource& source : loaded.sources) sources[std::string(source.name)] = {source.text, source.from};
  EXPECT_EQ(sources.size(), SettingsTable().size());
  using Source = std::pair<std::string, std::string>;
  EXPECT_EQ(sources["scan_schedule"], Source("@every 24h", "vendor file " + Vendor() + ":2"));
  EXPECT_EQ(sources["scan_splay"], Source("10m", Conf() + ":1"));
  EXPECT_EQ(sources["org_url"], Source("https://***@org.example", Conf() + ":3"));
  EXPECT_EQ(sources["scan_priority"], Source("idle", "variable VORQ_SCAN_PRIORITY"));
  EXPECT_EQ(sources["quarantine_max"], Source("1G", "default"));
  EXPECT_EQ(sources["VORQ_SCAN_ROOT"], Source("/srv/stage", "variable VORQ_SCAN_ROOT"));
  EXPECT_EQ(sources["VORQ_CONF"], Source(Conf(), "variable VORQ_CONF"));

  // The same problems, named by the file that has them; a file others may write is not read.
  WriteVendor("scan_splay = soon\nscan_schedul = @daily\n");
  EXPECT_EQ(Load().problems, (std::vector<std::string>{
                                 Vendor() + ":1: scan_splay \"soon\": not a duration (such as 90s, 15m or 1h30m)",
                                 Vendor() + ":2: unknown key \"scan_schedul\"",
                                 Conf() + ":3: org_url \"https://***@org.example\": user information before the host",
                             }));
  ::chmod(Vendor().c_str(), 0666);
  loaded = Load();
  EXPECT_EQ(loaded.problems[0], Vendor() + ": writable by group or others");
  EXPECT_EQ(loaded.settings.scan_splay, std::chrono::seconds(600));
  EXPECT_EQ(loaded.settings.scan_schedule, "");
}

// Problems from variables carry no file or line. Their expected order is neither the order of
// insertion here nor the alphabetical order of the map, so it must come from the loader.
TEST_F(SettingsTest, BadEnvironmentValuesNameTheVariable) {
  env_["VORQ_SCAN_REMOTE"] = "yes";
  // Twenty nines exceed 2^64 - 1 = 18446744073709551615, so the digits are valid but the count
  // does not fit.
  env_["VORQ_QUARANTINE_MAX"] = "99999999999999999999";
  env_["VORQ_ORG_URL"] = "https://org.example/api";
  const LoadedSettings loaded = Load();
  EXPECT_EQ(loaded.problems, (std::vector<std::string>{
                                 "VORQ_ORG_URL=\"https://org.example/api\": a path, query or fragment follows the host",
                                 "VORQ_SCAN_REMOTE=\"yes\": not a boolean (1, 0, true or false)",
                                 "VORQ_QUARANTINE_MAX=\"99999999999999999999\": too large a byte count",
                             }));
  EXPECT_FALSE(loaded.settings.scan_remote);
  // As with a bad line in the file, the address is kept although it is reported.
  EXPECT_EQ(loaded.settings.org_url, "https://org.example/api");
}

TEST_F(SettingsTest, LinesTheFileMayNotHave) {
  Write(
      "scan_remote = 1\n"
      "just words\n"
      "scan_remote = 0\n"
      "[agent]\n"
      "quarantine = /q\n"
      "quarantine_max = " +
      std::string(300, '1') +
      "\n"
      "scan_priority = normal\n");
  const LoadedSettings loaded = Load();
  EXPECT_EQ(loaded.problems, (std::vector<std::string>{
                                 Conf() + ":3: key \"scan_remote\" given twice",
                                 Conf() + ":5: key \"quarantine\" under [agent]: the file has no sections",
                                 Conf() + ":6: line longer than 198 bytes",
                                 Conf() + ":7: key \"scan_priority\" under [agent]: the file has no sections",
                                 Conf() + ":2: not a \"key = value\" line",
                             }));
  EXPECT_TRUE(loaded.settings.scan_remote);  // the first of the two
  EXPECT_EQ(loaded.settings.quarantine, "");
}

TEST_F(SettingsTest, FilesRootMayNotTrust) {
  const std::string ca = dir_ / "ca.pem";
  WriteFile(ca, "roots\n");
  ::chmod(ca.c_str(), 0664);
  Write("quarantine = /q\norg_ca = " + ca + "\n", 0600);
  // Root refuses a group-writable trust file but keeps its name, so that no request trusts it.
  LoadedSettings loaded = Load(kRoot);
  EXPECT_EQ(loaded.problems,
            std::vector<std::string>{Conf() + ":2: org_ca \"" + ca + "\": writable by group or others"});
  EXPECT_EQ(loaded.settings.quarantine, "/q");

  // A settings file others may write is not read at all.
  ::chmod(Conf().c_str(), 0622);
  loaded = Load(kRoot);
  EXPECT_EQ(loaded.problems, std::vector<std::string>{Conf() + ": writable by group or others"});
  EXPECT_EQ(loaded.settings.quarantine, "");
  // Any other user reads what it is given.
  loaded = Load(kUser);
  EXPECT_EQ(loaded.problems, std::vector<std::string>{});
  EXPECT_EQ(loaded.settings.quarantine, "/q");

  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
  ::chmod(Conf().c_str(), 0600);
  ASSERT_EQ(::chown(Conf().c_str(), 1, 1), 0);
  EXPECT_EQ(Load(kRoot).problems, std::vector<std::string>{Conf() + ": owned by user 1, not root"});
  ::chmod(ca.c_str(), 0644);
  ASSERT_EQ(::chown(ca.c_str(), 1, 1), 0);
  env_["VORQ_ORG_CA"] = ca;
  env_["VORQ_CONF"] = dir_ / "absent.conf";
  EXPECT_EQ(Load(kRoot).problems, std::vector<std::string>{"VORQ_ORG_CA=\"" + ca + "\": owned by user 1, not root"});

  // Root follows a link on the way only when root made it: another user's link could
  // lead it to roots of that user's choosing.
  ASSERT_EQ(::chown(ca.c_str(), 0, 0), 0);
  const std::string link = dir_ / "link.pem";
  ASSERT_EQ(::symlink(ca.c_str(), link.c_str()), 0);
  env_["VORQ_ORG_CA"] = link;
  EXPECT_EQ(Load(kRoot).problems, std::vector<std::string>{});
  EXPECT_EQ(Load(kRoot).settings.org_ca_pem, "roots\n");
  ASSERT_EQ(::lchown(link.c_str(), 1, 1), 0);
  EXPECT_EQ(Load(kRoot).problems,
            std::vector<std::string>{"VORQ_ORG_CA=\"" + link + "\": reached through a link owned by user 1"});
  EXPECT_EQ(Load(kRoot).settings.org_ca_pem, "");
}

TEST_F(SettingsTest, FilesThatAreNoSettingsFile) {
  ASSERT_EQ(::mkfifo(Conf().c_str(), 0600), 0);  // never opened for a blocking read
  EXPECT_EQ(Load().problems, std::vector<std::string>{Conf() + ": not a regular file"});
  ::unlink(Conf().c_str());
  // At 65537 bytes this is the smallest size that must be refused.
  Write(std::string(64 * 1024 + 1, '#'));
  EXPECT_EQ(Load().problems, std::vector<std::string>{Conf() + ": larger than 65536 bytes"});
}

// The agent reads its settings at every call: a test (or an administrator) that changes
// the file or the environment is heard at the next one.
TEST_F(SettingsTest, CurrentSettingsReadsAgainAtEveryCall) {
  // CurrentSettings takes no arguments, so the test has to change the real environment of the
  // process. This puts VORQ_CONF back on the way out, treating an empty old value as unset.
  struct Restore {
    std::string old = std::getenv("VORQ_CONF") ? std::getenv("VORQ_CONF") : "";
    ~Restore() { old.empty() ? ::unsetenv("VORQ_CONF") : ::setenv("VORQ_CONF", old.c_str(), 1); }
  } restore;
  ::setenv("VORQ_CONF", Conf().c_str(), 1);
  ::unsetenv("VORQ_SCAN_PRIORITY");
  Write("scan_priority = normal\n");
  EXPECT_EQ(CurrentSettings().scan_priority, ScanPriority::kNormal);
  Write("scan_priority = idle\n");
  EXPECT_EQ(CurrentSettings().scan_priority, ScanPriority::kIdle);
  ::setenv("VORQ_SCAN_PRIORITY", "normal", 1);
  // The file still says idle, so normal can only come from the variable.
  EXPECT_EQ(CurrentSettings().scan_priority, ScanPriority::kNormal);
  ::unsetenv("VORQ_SCAN_PRIORITY");
}

// What a device runs with once the package is installed: the built-in defaults with the
// package's scan schedule and splay.
void ExpectPackageDefaults(const Settings& s) {
  Settings built_in = s;
  built_in.scan_schedule = "";
  built_in.scan_splay = std::chrono::seconds(0);
  ExpectDefaults(built_in);
  EXPECT_EQ(s.scan_schedule, "@every 24h");
  EXPECT_EQ(s.scan_splay, std::chrono::seconds(3600));
}

// The package's defaults file and its settings file read as the package's defaults, and
// each value the settings file shows, once its "#" is taken away, is one the agent
// accepts: the defaults, and for the metrics file Debian's textfile directory.
TEST_F(SettingsTest, ShippedFilesShowDefaultsTheAgentAccepts) {
  WriteVendor(testkit::ReadFile(testkit::BuildPath(VORQ_SHIPPED_VENDOR_CONF)));
  const std::string shipped = testkit::ReadFile(testkit::BuildPath(VORQ_SHIPPED_CONF));
  Write(shipped);
  const LoadedSettings loaded = Load();
  EXPECT_EQ(loaded.problems, std::vector<std::string>{});
  ExpectPackageDefaults(loaded.settings);
  int shown = 0;
  const std::regex key_with_default("#[a-z_]+ = .+");
  std::istringstream lines(shipped);
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_match(line, key_with_default)) continue;
    ++shown;
    Write(line.substr(1) + "\n");
    LoadedSettings one = Load();
    EXPECT_EQ(one.problems, std::vector<std::string>{}) << line;
    if (line.starts_with("#metrics_file = ")) {
      EXPECT_EQ(one.settings.metrics_file, "/var/lib/prometheus/node-exporter/vorq.prom");
      one.settings.metrics_file.clear();
    }
    ExpectPackageDefaults(one.settings);
  }
  // scan_remote, quarantine_max, scan_priority, remove_max, report_only, scan_schedule, scan_splay,
  // metrics_file, log_level
  EXPECT_EQ(shown, 9);
}

// The README's table of settings is the administrator's: it lists every setting the code has.
TEST(SettingsTable, EveryRowIsInTheReadme) {
  const std::string readme = testkit::ReadFile(testkit::BuildPath(VORQ_README));
  for (const SettingRow& row : SettingsTable()) {
    const std::string key = row.key.empty() ? "" : "`" + std::string(row.key) + "` ";
    const std::string cells = "\n| " + key + "| `" + std::string(row.env) + "` |";
    EXPECT_NE(readme.find(cells), std::string::npos) << cells;
  }
}

TEST(ParseUserList, NamesAndUids) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uid_t> want;
  } cases[] = {
      {"", true, {}},
      {"  ", true, {}},
      {"root", true, {0}},
      {"1001", true, {1001}},
      {" root ,1001,\t4294967294 ", true, {0, 1001, 4294967294u}},
      {"4294967295", false, {}},  // (uid_t)-1 is no user
      {"99999999999", false, {}},
      {"root,", false, {}},
      {",root", false, {}},
      {"root,,1001", false, {}},
      {"no-such-user-of-vorq", false, {}},
      {"-1", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uid_t> uids = {7};
    EXPECT_EQ(ParseUserList(c.text, uids).ok(), c.ok) << c.text;
    EXPECT_EQ(uids, c.ok ? c.want : std::vector<uid_t>{7}) << c.text;
  }
}

TEST(ParseByteCount, NumbersAndBinaryUnits) {
  // `want` is read only where `ok` is true. The largest whole G count that fits is 17179869183 =
  // 2^34 - 1, giving 2^64 - 2^30; one more gives 2^64, which must be refused rather than wrap to
  // 0.
  struct Case {
    const char* text;
    bool ok;
    uint64_t want;
  } cases[] = {
      {"0", true, 0},
      {"1073741824", true, 1073741824},
      {"4K", true, 4096},
      {"4KiB", true, 4096},
      {"3 MiB", true, 3 << 20},
      {"1G", true, 1 << 30},
      {"17179869183G", true, 17179869183ull << 30},
      {"17179869184G", false, 0},  // 2^64: no longer a count
      {"18446744073709551615", true, 18446744073709551615ull},
      {"", false, 0},
      {"G", false, 0},
      {"-1", false, 0},
      {"1.5G", false, 0},
      {"1g", false, 0},
      {"1KB", false, 0},
      {"1 G B", false, 0},
  };
  for (const Case& c : cases) {
    // No case wants 7, so finding it afterwards proves that a failed parse left the output alone.
    uint64_t value = 7;
    EXPECT_EQ(ParseByteCount(c.text, value).ok(), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.want : 7) << c.text;
  }
}

}  // namespace
}  // namespace vorq::config
