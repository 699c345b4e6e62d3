#include "lib/daemon/daemon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "testkit/base/build_path.h"
#include "testkit/base/temp_dir.h"

namespace vorq::daemon {
namespace {

using namespace std::chrono_literals;

const std::string kProbe = testkit::BuildPath(DAEMON_PROBE_PATH);
constexpr auto kPatience = 10s;

using testkit::ReadFile;
using testkit::TempDir;

// A report written by a probe that is not our child: wait for it to appear.
std::map<std::string, std::string> AwaitReport(const std::string& path) {
  // Waiting for the name to exist is enough, because the probe writes a temporary file and renames
  // it; a report that is visible is complete.
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       ::access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(5ms);
  }
  std::map<std::string, std::string> report;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    report[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_FALSE(report.empty()) << "no report at " << path;
  return report;
}

// Waits for our child, at most kPatience; returns its exit status, or -1.
int AwaitExit(pid_t pid) {
  int status = 0;
  // Polls with WNOHANG because a blocking waitpid would hang the test run on a stuck child. After
  // the deadline the child is killed and reaped, so it does not outlive the test.
  for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(5ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ADD_FAILURE() << "child " << pid << " did not end";
  return -1;
}

// The exit status as AwaitExit gives it (-1 for a signal or a timeout) and everything the probe
// wrote to its two output streams.
struct ProbeRun {
  int status;
  std::string out, err;
};

// Runs the probe as a fresh process (its launch counter at 0) with the given
// environment, capturing its output.
ProbeRun RunProbe(const TempDir& dir, std::vector<std::string> args, const std::vector<std::string>& env) {
  args.insert(args.begin(), kProbe);
  const std::string out = dir / "probe.out", err = dir / "probe.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, kProbe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = AwaitExit(pid);
  return {status, ReadFile(out), ReadFile(err)};
}

// Takes a copy because operator[] inserts missing keys; a key absent from the report reads as
// empty and fails the comparison.
void ExpectDetached(std::map<std::string, std::string> report) {
  EXPECT_EQ(report["session_leader"], "yes");
  EXPECT_EQ(report["stdin"], "null");
  EXPECT_EQ(report["stdout"], "null");
  EXPECT_EQ(report["stderr"], "null");
}

TEST(StartProc, ChildLeadsANewSessionOnTheNullDevice) {
  TempDir dir;
  auto [child, err] = startProc({kProbe, "report", dir / "r"},
                                {"DAEMON_PROBE_MARKER=old", "XW_DAEMON_IDX=1", "DAEMON_PROBE_MARKER=new"}, "");
  ASSERT_EQ(err, Error());
  ASSERT_TRUE(child);
  // A new session does not change the parent, so the child can still be waited for here.
  EXPECT_EQ(AwaitExit(child->Pid), 0);
  auto report = AwaitReport(dir / "r");
  ExpectDetached(report);
  EXPECT_EQ(report["marker"], "new");  // of two entries with one name, the last
  EXPECT_EQ(report["idx"], "1");
}

TEST(StartProc, OutputIsAppendedToTheLogFile) {
  TempDir dir;
  const std::string log = dir / "existing.log";
  testkit::WriteFile(log, "old\n");
  auto [child, err] = startProc({kProbe, "report", dir / "r"}, {}, log);
  ASSERT_EQ(err, Error());
  EXPECT_EQ(AwaitExit(child->Pid), 0);
  auto report = AwaitReport(dir / "r");
  EXPECT_EQ(report["stdin"], "null");
  EXPECT_EQ(report["stdout"], "other");
  EXPECT_EQ(ReadFile(log), "old\nprobe stdout\nprobe stderr\n");

  const std::string fresh = dir / "fresh.log";
  mode_t old_mask = ::umask(0);
  auto second = startProc({kProbe, "report", dir / "r2"}, {}, fresh);
  ::umask(old_mask);
  ASSERT_EQ(second.err, Error());
  EXPECT_EQ(AwaitExit(second.child->Pid), 0);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(ReadFile(fresh), "probe stdout\nprobe stderr\n");
}

TEST(StartProc, Failures) {
  TempDir dir;
  EXPECT_TRUE(startProc({}, {}, "").err);

  // A log file that cannot be opened is reported twice, as a console line on standard error and in
  // the returned error, and both are checked.
  testing::internal::CaptureStderr();
  auto bad_log = startProc({kProbe, "report", dir / "r"}, {}, dir / "missing/x.log");
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(bad_log.child);
  EXPECT_EQ(bad_log.err.message(), "open " + (dir / "missing/x.log") + ": No such file or directory");
  EXPECT_TRUE(std::regex_match(printed, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )" + std::to_string(::getpid()) +
                                                   " : 打开日志文件错误: open .*x\\.log: No such file or directory\n")))
      << printed;

  // A program that cannot be executed comes back as an error from startProc itself, not as a child
  // that ends with a bad status.
  auto missing = startProc({dir / "no-such-program"}, {}, "");
  EXPECT_FALSE(missing.child);
  EXPECT_EQ(missing.err.message(), "fork/exec " + (dir / "no-such-program") + ": No such file or directory");
}

// Calls in this process: nothing in the test's environment marks it as a re-launched
// copy, so every call launches.
TEST(Background, LaunchesWithTheCurrentEnvironmentByDefault) {
  TempDir dir;
  ::unsetenv(kIndexVariable);
  ::setenv("DAEMON_PROBE_MARKER", "inherited", 1);
  testing::internal::CaptureStderr();
  auto [child, err] = Background("", false, std::vector<std::string>{kProbe, "report", dir / "r"});
  std::string printed = testing::internal::GetCapturedStderr();
  ::unsetenv("DAEMON_PROBE_MARKER");
  ASSERT_EQ(err, Error());
  EXPECT_NE(printed.find(" : 启动子进程成功: -> " + std::to_string(child->Pid) + " \n \n"), std::string::npos)
      << printed;
  EXPECT_EQ(AwaitExit(child->Pid), 0);
  auto report = AwaitReport(dir / "r");
  EXPECT_EQ(report["marker"], "inherited");
  EXPECT_GE(std::stoi(report["idx"]), 1);
  EXPECT_EQ(report["idx_entries"], "1");
  ExpectDetached(report);
}

// Runs in a child process: a launch that wrongly succeeded would end the test program
// with status 0 and hide every later test.
TEST(Background, ReportsAFailedLaunch) {
  TempDir dir;
  ::unsetenv(kIndexVariable);
  const std::string program = dir / "no-such-program";
  const auto launch = [&program] {
    // Passing true for exit is the point: a failed launch must return to the caller even then.
    Started started = Background("", true, std::vector<std::string>{program}, std::vector<std::string>{});
    bool failed = !started.child && started.err.message() == "fork/exec " + program + ": No such file or directory";
    // 3 means the expected error and 4 a wrong result, while a launch that succeeded would end
    // with 0. _Exit leaves without running the test program's exit handlers in this child.
    std::_Exit(failed ? 3 : 4);
  };
  EXPECT_EXIT(launch(), testing::ExitedWithCode(3),
              " [0-9]+ 启动子进程失败: fork/exec .*no-such-program: No such file or directory\n");
}

// Fresh processes, so the launch counter starts at 0 as in the program.
TEST(Background, GenerationDecidesWhetherToLaunch) {
  const struct {
    const char* name;
    std::vector<std::string> env;
    int calls;
    std::string want_out;  // "N" stands for the child's id
    // The call expected to launch; it selects the report file, as call n writes r-n.
    int launched_call;
    std::string want_idx;
  } cases[] = {
      {"already the first copy", {"XW_DAEMON_IDX=1"}, 2, "call 1: none\ncall 2: child N\n", 2, "2"},
      {"not a number", {"XW_DAEMON_IDX=abc"}, 1, "call 1: child N\n", 1, "1"},
      {"absent", {}, 1, "call 1: child N\n", 1, "1"},
  };
  // With generation 1, call 1 is numbered 1 and launches nothing, and call 2 passes it and hands
  // on 2. "abc" counts as generation 0, so there the first call launches.
  for (const auto& c : cases) {
    TempDir dir;
    // The "0" keeps the probe alive after a launch, so it can print the result of each call. Its
    // environment is exactly the listed one, so nothing from the test run's own environment
    // reaches it.
    ProbeRun run = RunProbe(dir, {"background", std::to_string(c.calls), "0", dir / "r"}, c.env);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(std::regex_replace(run.out, std::regex("child \\d+"), "child N"), c.want_out) << c.name;
    auto report = AwaitReport(dir / ("r-" + std::to_string(c.launched_call)));
    EXPECT_EQ(report["idx"], c.want_idx) << c.name;
    // In the first case the copy's environment was built from an old entry of 1 and a new one of
    // 2, yet only one may arrive.
    EXPECT_EQ(report["idx_entries"], "1") << c.name;
  }
}

// The "daemon" use: launch, print the success line, end with status 0.
TEST(Background, ExitsAfterASuccessfulLaunch) {
  TempDir dir;
  ProbeRun run = RunProbe(dir, {"background", "1", "1", dir / "r"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");  // ended inside Background
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.err, m,
                               std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (\d+) : 启动子进程成功: -> (\d+) \n \n)")))
      << run.err;
  // The first number is the process that launched, the second the child it started.
  EXPECT_NE(m[1], m[2]);
  auto report = AwaitReport(dir / "r-1");
  EXPECT_EQ(report["idx"], "1");
  ExpectDetached(report);
}

// Without an argument list the copy is started with this process's own arguments.
TEST(Background, RelaunchesWithTheOwnArguments) {
  TempDir dir;
  // The copy runs relaunch-self as well, but its first call is numbered 1 and its generation is 1,
  // so it gets no child and writes the report. The process started here only launches and returns
  // 0.
  ProbeRun run = RunProbe(dir, {"relaunch-self", dir / "r"}, {});
  EXPECT_EQ(run.status, 0) << run.err;
  auto report = AwaitReport(dir / "r");
  EXPECT_EQ(report["idx"], "1");
  ExpectDetached(report);
}

}  // namespace
}  // namespace vorq::daemon
