// Runs the built vorq-status on status files and settings the tests write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "lib/base/time_value.h"
#include "src/app/status/agent_status.h"
#include "testkit/base/build_path.h"
#include "testkit/base/child_process.h"
#include "testkit/base/scoped_env.h"
#include "testkit/base/temp_dir.h"

namespace vorq::status {
namespace {

using namespace std::chrono_literals;
using testkit::TempDir;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

ToolRun Tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{testkit::BuildPath(VORQ_STATUS_TOOL)};
  argv.insert(argv.end(), args.begin(), args.end());
  const TempDir out("status_tool_out");
  testkit::Child child(argv, env, out.path(), out.path());
  ToolRun run;
  run.status = child.Wait(20s).value_or(-1);
  run.out = child.Stdout();
  run.err = child.Stderr();
  return run;
}

// A process id nothing has now: a child's, once it has ended.
pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// An agent that runs (this test, which started before now), whose last scan ended a
// minute ago with its report accepted.
app::AgentStatus Healthy(int64_t now) {
  app::AgentStatus s;
  s.version = "1.0.2-main";
  s.pid = ::getpid();
  s.started = now;
  s.blacklist = {app::BlackListSource::kServer, 12, now - 70};
  app::LastScan scan;
  scan.started = now - 70;
  scan.ended = now - 60;
  scan.seconds = 9.5;
  scan.outcome = app::ScanOutcome::kAccepted;
  scan.summary.walk.directories = 1204;
  scan.summary.findings = 3;
  scan.summary.removed = 2;
  s.last_scan = scan;
  s.last_accepted = now - 60;
  s.next_scan = now + 3630;  // in 1 h 0 min, a second later too
  return s;
}

TEST(StatusTool, ExitStatuses) {
  const int64_t now = TimeValue::Now().UnixSeconds();
  const struct {
    const char* what;
    std::function<void(app::AgentStatus&)> change;
    std::vector<std::string> options;
    int status;
    std::string verdict;
  } cases[] = {
      {"accepted a minute ago", [](app::AgentStatus&) {}, {}, 0, "vorq OK: the last report was accepted 1 min ago"},
      {"refused",
       [](app::AgentStatus& s) {
         s.last_scan->outcome = app::ScanOutcome::kRefused, s.last_scan->error = "Empty reply from server";
       },
       {},
       1,
       "vorq WARNING: the last scan's report was refused 1 min ago: Empty reply from server"},
      {"broken off",
       [](app::AgentStatus& s) {
         s.last_scan->outcome = app::ScanOutcome::kBrokenOff, s.last_scan->error = "list /srv: Too many open files";
       },
       {},
       1,
       "vorq WARNING: the last scan broke off 1 min ago: list /srv: Too many open files"},
      {"older than -max-age",
       [](app::AgentStatus&) {},
       {"-max-age", "30s"},
       2,
       "vorq CRITICAL: no scan ended in the last 30 s; the last one 1 min ago"},
      {"older than the default 48h",
       [&](app::AgentStatus& s) { s.last_scan->ended = now - 49 * 3600; },
       {},
       2,
       "vorq CRITICAL: no scan ended in the last 2 days 0 h; the last one 2 days 1 h ago"},
      {"never scanned",
       [](app::AgentStatus& s) { s.last_scan.reset(); },
       {},
       2,
       "vorq CRITICAL: no scan has ended yet"},
      {"the agent is gone", [](app::AgentStatus& s) { s.pid = GonePid(); }, {}, 2, "vorq CRITICAL: the agent (pid "},
      {"its number now belongs to a later process",
       [](app::AgentStatus& s) { s.started = 1000; },
       {},
       2,
       ") is not running"},
      {"gone, and its last scan refused: the graver counts",
       [](app::AgentStatus& s) { s.pid = GonePid(), s.last_scan->outcome = app::ScanOutcome::kRefused; },
       {},
       2,
       "is not running"},
      {"the scheduled scan is two hours late",
       [&](app::AgentStatus& s) { s.next_scan = now - 7200; },
       {},
       2,
       "vorq CRITICAL: the scheduled scan due 2 h 0 min ago has not come"},
      {"the scheduled scan is half an hour late",
       [&](app::AgentStatus& s) { s.next_scan = now - 1800; },
       {},
       0,
       "vorq OK: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir home("status_tool");
    app::AgentStatus s = Healthy(now);
    c.change(s);
    testkit::WriteFile(home / "status.json", app::StatusJson(s));
    std::vector<std::string> args{"-config", home.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.substr(0, run.out.find('\n')).find(c.verdict), std::string::npos) << run.out;
  }

  // What cannot be read says so, with 3.
  const TempDir home("status_tool");
  ToolRun run = Tool({"-config", home.path()});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "vorq UNKNOWN: cannot read " + home / "status.json" + ": No such file or directory\n");
  testkit::WriteFile(home / "status.json", "{\"version\":");
  run = Tool({"-config", home.path()});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "vorq UNKNOWN: cannot read " + home / "status.json" + ": not JSON\n");
  EXPECT_EQ(Tool({"-config", home.path(), "-max-age", "2d"}).status, 64);
  EXPECT_EQ(Tool({"-config", home.path(), "extra"}).status, 64);
}

TEST(StatusTool, TheSummaryAndTheFile) {
  const int64_t now = TimeValue::Now().UnixSeconds();
  const TempDir home("status_tool");
  const std::string text = app::StatusJson(Healthy(now));
  testkit::WriteFile(home / "status.json", text);

  ToolRun run = Tool({}, {"VORQ_HOME=" + home.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string agent =
      "agent:         vorq 1.0.2-main, pid " + std::to_string(::getpid()) + ", started " + app::StatusTime(now) + " (";
  ASSERT_EQ(run.out.find(agent), run.out.find('\n') + 1) << run.out;
  run.out.erase(run.out.find(agent), run.out.find('\n', run.out.find(agent)) + 1 - run.out.find(agent));
  EXPECT_EQ(run.out,
            "vorq OK: the last report was accepted 1 min ago\n"
            "last scan:     accepted, not full, ended " +
                app::StatusTime(now - 60) +
                " (1 min ago), took 9.5 s\n"
                "               1204 directories, 0 entries, 3 findings: 2 removed, 0 quarantined, 0 changed, "
                "0 kept, 0 protected, 0 held, 0 left out\n"
                "blacklist:     12 rows from the server, last fetched from the server " +
                app::StatusTime(now - 70) +
                " (1 min ago)\n"
                "last accepted: " +
                app::StatusTime(now - 60) +
                " (1 min ago)\n"
                "next scan:     " +
                app::StatusTime(now + 3630) + " (in 1 h 0 min)\n");

  run = Tool({"-config", home.path(), "-json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, text);
}

// The settings as the agent reads them, with where each value came from; a problem is 1.
TEST(StatusTool, SettingsAndWhereTheyCameFrom) {
  const TempDir dir("status_settings");
  testkit::WriteFile(dir / "vendor.conf", "scan_schedule = @every 24h\nscan_splay = 1h\n");
  testkit::WriteFile(dir / "vorq.conf", "# mine\nscan_splay = 10m\n");
  ::chmod((dir / "vendor.conf").c_str(), 0644);
  ::chmod((dir / "vorq.conf").c_str(), 0600);
  const testkit::ScopedEnv vendor("VORQ_VENDOR_CONF", dir / "vendor.conf");
  const testkit::ScopedEnv conf("VORQ_CONF", dir / "vorq.conf");
  const testkit::ScopedEnv level("VORQ_LOG_LEVEL", "info");
  ToolRun run = Tool({"-settings"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& line : std::vector<std::string>{
           "org_url          = the build's default  (default)\n",
           "scan_schedule    = @every 24h  (vendor file " + dir / "vendor.conf" + ":1)\n",
           "scan_splay       = 10m  (" + dir / "vorq.conf" + ":2)\n",
           "log_level        = info  (variable VORQ_LOG_LEVEL)\n",
           "VORQ_CONF        = " + dir / "vorq.conf" + "  (variable VORQ_CONF)\n",
           "; it reads /usr/share/vorq/vorq.conf and /etc/vorq/vorq.conf only.\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  const std::string unseen = run.out.substr(run.out.find("Set here, not seen by a service"));
  for (const char* name : {"VORQ_VENDOR_CONF", "VORQ_CONF", "VORQ_LOG_LEVEL"}) {
    EXPECT_NE(unseen.find(name), std::string::npos) << name << unseen;
  }

  testkit::WriteFile(dir / "vorq.conf", "scan_schedule = every day\n");
  run = Tool({"-settings"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vorq-status: " + dir / "vorq.conf" +
                         ":1: scan_schedule \"every day\": expected exactly 5 fields, found 2: [every day]\n");
}

}  // namespace
}  // namespace vorq::status
