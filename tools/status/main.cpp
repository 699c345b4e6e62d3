// vorq-status: how the agent on this device is doing, for a person and for a health check.
//
//   vorq-status [-config HOME] [-json] [-max-age DURATION] [-settings]
//
// Reads HOME/status.json (HOME: -config, else VORQ_HOME, else /var/lib/vorq), which the
// agent rewrites at start and after each scan. Prints one verdict line, then a few lines
// on the last scan, the blacklist and the next scan; -json prints the file instead.
// Status 0: the last report was accepted within -max-age (default 48h) and the agent
// runs; 1: the last scan was refused or broke off; 2: no scan ended within -max-age, the
// agent does not run, or the next scheduled scan is over an hour late; 3: the status
// cannot be read. -settings prints the settings as the agent reads them instead, with
// where each value came from, and ends with 1 when they have a problem.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/base/time_value.h"
#include "lib/flags/flags.h"
#include "lib/lockfile/lockfile.h"
#include "src/app/status/agent_status.h"
#include "src/config/setting_values.h"
#include "src/config/settings.h"
#include "src/config/trusted_file.h"
#include "tools/status/report.h"
#include "tools/status/settings_listing.h"
#include "tools/status/verdict.h"

namespace {

using vorq::Error;
namespace status = vorq::status;

constexpr char kDefaultHome[] = "/var/lib/vorq";
constexpr int kUsage = 64;  // apart from the health statuses 0 to 3

int Settings() {
  const vorq::config::LoadedSettings loaded = vorq::config::LoadSettings(::getenv, ::geteuid());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::fputs(status::SettingsListing(loaded, environment).c_str(), stdout);
  // Only root's reading checks who owns the files and the links to them, as the agent does.
  if (::geteuid() != 0) {
    std::fputs(
        "Not run as root: the owner and link checks the agent makes were not made; run it as root to see "
        "what the agent would refuse.\n",
        stdout);
  }
  for (const std::string& problem : loaded.problems) std::fprintf(stderr, "vorq-status: %s\n", problem.c_str());
  return loaded.problems.empty() ? 0 : 1;
}

// Whether the process `pid` is the agent that started at `started`: a number reused by
// another process after a reboot does not count. A root process that we may not signal
// still runs.
bool AgentRuns(int64_t pid, int64_t started) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return vorq::lockfile::ownsLockFile(static_cast<pid_t>(pid), static_cast<time_t>(started));
}

}  // namespace

int main(int argc, char** argv) {
  vorq::flags::FlagSet options("vorq-status");
  std::string& home =
      options.String("config", "", "the agent's home directory (default: VORQ_HOME, else /var/lib/vorq)");
  bool& json = options.Bool("json", false, "print the status file instead of the summary");
  std::string& max_age_text =
      options.String("max-age", "48h", "the age of the last accepted report that still counts as healthy");
  bool& settings = options.Bool("settings", false, "print each setting and where it came from, and check them");
  switch (options.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    case vorq::flags::ParseResult::kOk: break;
    case vorq::flags::ParseResult::kHelp: std::fputs(options.Usage().c_str(), stderr); return 0;
    case vorq::flags::ParseResult::kError:
      std::fputs((options.error() + "\n" + options.Usage()).c_str(), stderr);
      return kUsage;
  }
  if (!options.Args().empty()) {
    std::fprintf(stderr, "vorq-status: unexpected argument %s\n%s", options.Args()[0].c_str(), options.Usage().c_str());
    return kUsage;
  }
  if (settings) return Settings();
  std::chrono::seconds max_age{0};
  if (Error err = vorq::config::ParseDuration(max_age_text, max_age)) {
    std::fprintf(stderr, "vorq-status: -max-age %s: %s\n", max_age_text.c_str(), err.message().c_str());
    return kUsage;
  }

  if (home.empty())
    home = std::getenv("VORQ_HOME") && *std::getenv("VORQ_HOME") ? std::getenv("VORQ_HOME") : kDefaultHome;
  const std::string path = home + "/status.json";
  std::string text;
  vorq::app::AgentStatus s;
  Error err = vorq::config::ReadTrustedFile(path, ::geteuid(), vorq::app::kMaxStatusFileBytes, text);
  if (!err) err = vorq::app::ParseStatusJson(text, s);
  if (err) {
    std::printf("vorq UNKNOWN: cannot read %s: %s\n", path.c_str(), err.message().c_str());
    return status::kUnknown;
  }
  const int64_t now = vorq::TimeValue::Now().UnixSeconds();
  const status::Verdict verdict = status::Judge(s, now, max_age, AgentRuns(s.pid, s.started));
  if (json) {
    std::fputs(text.c_str(), stdout);
  } else {
    std::printf("%s\n%s", verdict.line.c_str(), status::Report(s, now).c_str());
  }
  return verdict.status;
}
