// The whole agent as an administrator runs it: a home directory, the organisation
// server, a tree with forbidden files, the control interface, and the ways it ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "lib/base/format.h"
#include "testkit/agent/org_server.h"
#include "testkit/base/build_path.h"
#include "testkit/base/child_process.h"
#include "testkit/base/jwt.h"
#include "testkit/base/temp_dir.h"
#include "testkit/base/temp_home.h"
#include "testkit/base/wait_for.h"

namespace vorq::e2e {
namespace {

const std::string kVorq = testkit::BuildPath(VORQ_BIN);
const std::string kVorqStore = testkit::BuildPath(VORQ_STORE_BIN);
const std::string kVorqQuarantine = testkit::BuildPath(VORQ_QUARANTINE_BIN);
const std::string kVorqStatus = testkit::BuildPath(VORQ_STATUS_BIN);
// Debian's, installed by scripts/install-deps.
constexpr char kNodeExporter[] = "/usr/bin/prometheus-node-exporter";

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::Child;
using testkit::kChildPoll;
using testkit::ReadFile;
using testkit::TempHome;
using testkit::WaitFor;

const std::string kToken = testkit::TokenExpiringAt(4102444800);  // 2100-01-01

struct Agent {
  TempHome home;
  // The tree the agent scans, outside the home: the agent never removes what its home holds.
  testkit::TempDir tree;
  fs::path root = tree.path();
  std::unique_ptr<testkit::OrgServer> org;

  explicit Agent(const std::string& name) : home(name), tree("vorq_e2e_tree") {
    fs::create_directories(root / "opt" / "demo");
    std::ofstream(root / "opt" / "demo" / "forbidden.bin") << "x";
    std::ofstream(root / "keep.txt") << "x";
    std::ofstream(home.path() / "logs" / "au") << kToken << "\n";
    org = std::make_unique<testkit::OrgServer>((home.path() / "org").string(), kToken);
    org->SetRows(nlohmann::json::array(
        {{{"name", "demo"}, {"illegalSoftwareName", "demo/forbidden.bin"}, {"concurrence", ""}}}));
  }

  std::vector<std::string> Env() const {
    return {"VORQ_ORG_URL=" + org->url(), "VORQ_ORG_CA=" + org->ca_file(), "VORQ_SCAN_ROOT=" + root.string()};
  }
  // `wrapper` goes in front of the program (a command that runs the rest of its arguments).
  std::unique_ptr<Child> Start(std::vector<std::string> options = {}, std::vector<std::string> env = {},
                               std::vector<std::string> wrapper = {}) const {
    std::vector<std::string> args = wrapper;
    args.insert(args.end(), {kVorq, "-config", home.str()});
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> environment = Env();
    environment.insert(environment.end(), env.begin(), env.end());
    return std::make_unique<Child>(args, environment, home.str(), home.str());
  }
  // The status file once its last scan has the outcome `outcome`.
  nlohmann::json StatusAfterScan(const std::string& outcome) const {
    nlohmann::json status;
    WaitFor(
        [&] {
          status = nlohmann::json::parse(ReadFile((home.path() / "status.json").string()), nullptr, false);
          return status.is_object() && status["last_scan"].is_object() && status["last_scan"]["outcome"] == outcome;
        },
        30s, kChildPoll);
    return status;
  }
  std::string RunFile(const std::string& name) const { return ReadFile((home.path() / "run" / name).string()); }
  int Port() const {
    const std::string text = RunFile("vorq.sock");
    return text.size() == 5 ? std::stoi(text) : 0;
  }
};

// The records of a closed store, key by key, as vorq-store prints them.
std::map<std::string, nlohmann::json> StoredRecords(const fs::path& store) {
  Child tool({kVorqStore, store.string()}, {}, store.parent_path().string(), store.parent_path().string());
  EXPECT_EQ(tool.Wait(20s), 0) << tool.Stdout() << tool.Stderr();
  std::map<std::string, nlohmann::json> records;
  std::istringstream lines(tool.Stdout());
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    records[record["key"]] = record["value"];
  }
  return records;
}

std::string Call(int port, const std::string& method, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  auto reply = method == "GET" ? client.Get(path.c_str()) : client.Post(path.c_str(), "", "text/plain");
  return reply ? reply->body : "no reply";
}

TEST(Agent, ScansReportsRemovesAndExitsOnRequest) {
  Agent agent("run");
  auto vorq = agent.Start();
  ASSERT_TRUE(WaitFor([&] { return agent.Port() != 0; }, 30s, kChildPoll)) << vorq->Stdout() << vorq->Stderr();
  EXPECT_EQ(agent.RunFile("vorq.pid"), std::to_string(vorq->pid()) + "\n");

  const fs::path forbidden = agent.root / "opt" / "demo" / "forbidden.bin";
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(forbidden); }, 30s, kChildPoll)) << agent.home.Log();
  EXPECT_TRUE(fs::exists(agent.root / "keep.txt"));
  // The stored upload outcome is the scan's last step.
  ASSERT_TRUE(WaitFor([&] { return agent.home.Log().find("msg=\"{Son:[] DirTime:52}\"") != std::string::npos; }, 30s,
                      kChildPoll))
      << agent.home.Log();
  ASSERT_TRUE(WaitFor([&] { return agent.home.Log().find("msg=\"scan done: ") != std::string::npos; }, 30s, kChildPoll))
      << agent.home.Log();
  const std::string log = agent.home.Log();
  EXPECT_NE(log.find("msg=demo" + forbidden.string()), std::string::npos) << log;
  // A fresh home on a sound machine: nothing went wrong, so no error line.
  EXPECT_EQ(log.find("level=error"), std::string::npos) << log;
  // The tree: the root with opt and keep.txt, opt with demo, demo with forbidden.bin.
  const size_t summary = log.find("msg=\"scan done: ");
  EXPECT_TRUE(std::regex_match(
      log.substr(summary, log.find('\n', summary) - summary),
      std::regex(
          R"(msg="scan done: 3 directories, 4 entries, 1 findings, 1 removed, )"
          R"(0 quarantined, 0 changed, 0 protected, 0 held, 0 left out, 0 mount points passed over, \d+\.\d s"( .*)?)")))
      << log;

  // The report reached the server with the finding.
  bool reported = false;
  for (const auto& request : agent.org->Requests()) {
    if (request.contains("msg") && request["msg"].dump().find(forbidden.string()) != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported);

  ASSERT_TRUE(WaitFor([&] { return Call(agent.Port(), "POST", "/check").find("warning") != std::string::npos; }, 10s,
                      kChildPoll));
  EXPECT_EQ(Call(agent.Port(), "POST", "/check"), "{\"code\":200,\"msg\":\"warning\",\"status\":0}");
  EXPECT_EQ(Call(agent.Port(), "GET", "/status"), "{\"code\":200,\"status\":0}");

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(Call(agent.Port(), "GET", "/exit"), "{\"code\":200,\"status\":1}");
  EXPECT_EQ(Call(agent.Port(), "GET", "/status"), "{\"code\":200,\"status\":1}");
  EXPECT_EQ(vorq->Wait(10s), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 1900ms);
  EXPECT_TRUE(fs::exists(agent.home.path() / "run" / "vorq.pid"));  // left behind on purpose
  EXPECT_TRUE(fs::exists(agent.home.path() / "run" / "vorq.sock"));

  // What the next start will find in the store: the report as sent and a clean upload.
  const std::map<std::string, nlohmann::json> stored = StoredRecords(agent.home.path() / "db" / "info.db");
  EXPECT_EQ(stored.at("error"), nlohmann::json::parse(R"({"Son":[""],"DirTime":52})"));
  const nlohmann::json& warning = stored.at("warning");
  ASSERT_EQ(warning["Son"].size(), 1u) << warning;
  EXPECT_EQ(nlohmann::json::parse(warning["Son"][0].get<std::string>()),
            nlohmann::json::parse(R"({"Name":"demo","Path":[)" + nlohmann::json(forbidden.string()).dump() + "]}"));
  EXPECT_GT(warning["DirTime"].get<int64_t>(), 1700000000) << warning;
  EXPECT_TRUE(stored.contains("bl"));
  // A fresh store had no findings before this scan: it was not incremental. Nor was it
  // full, but it started the clock of full scans.
  EXPECT_FALSE(stored.contains("inc"));
  ASSERT_TRUE(stored.contains("full"));
  EXPECT_TRUE(stored.at("full").is_string()) << stored.at("full");
}

TEST(Agent, OneInstancePerHomeAndReplacedInstancesLeave) {
  Agent agent("lock");
  auto first = agent.Start();
  ASSERT_TRUE(WaitFor([&] { return agent.Port() != 0; }, 30s, kChildPoll)) << first->Stdout();

  auto second = agent.Start();
  EXPECT_EQ(second->Wait(20s), 1);
  EXPECT_NE(second->Stdout().find("msg=\"Exit:" + std::to_string(second->pid()) + "\""), std::string::npos)
      << second->Stdout();
  EXPECT_TRUE(first->Running());

  // A newer instance took the home over: the first one notices at its next check, 5 s apart.
  const auto replaced = std::chrono::steady_clock::now();
  std::ofstream(agent.home.path() / "run" / "vorq.pid") << "1\n";
  std::ofstream(agent.home.path() / "run" / "vorq.sock") << "59999";
  EXPECT_EQ(first->Wait(15s), 1);
  EXPECT_LE(std::chrono::steady_clock::now() - replaced, 8s);
  EXPECT_NE(first->Stdout().find("Exit: file: 59999, port: "), std::string::npos);
}

TEST(Agent, RelativeHomeIsAFaultThatEndsWithStatusOne) {
  TempHome home("relative");
  Child vorq({kVorq, "-config", "."}, {}, home.str(), home.str());
  EXPECT_EQ(vorq.Wait(20s), 1);
  const std::string log = home.Log();
  const size_t fault =
      log.find("level=error msg=\"vorq recover err=Lockfiles must be given as absolute path names, stack=");
  ASSERT_NE(fault, std::string::npos) << log;
  // Frames of "program(function+offset) [address]", each followed by a line break, from
  // where the fault was raised (the lock taken at start) down to main, not from where it
  // was caught.
  const std::string line = log.substr(fault, log.find('\n', fault) - fault);
  const std::string stack = line.substr(line.find("stack=") + 6);
  EXPECT_NE(stack.find(") [0x"), std::string::npos) << line;
  EXPECT_NE(stack.find("\\n"), std::string::npos) << line;
  const size_t raised = stack.find("(vorq::config::StateRecord::Lock()+0x");
  EXPECT_NE(raised, std::string::npos) << line;
  EXPECT_LT(raised, stack.find("(main+0x")) << line;
}

TEST(Agent, UnknownActionListsTheValidOnes) {
  TempHome home("actions");
  Child vorq({kVorq, "-config", home.str(), "-service", "Restart"}, {}, home.str(), home.str());
  EXPECT_EQ(vorq.Wait(20s), 1);
  EXPECT_NE(vorq.Stderr().find("Valid actions: [\"start\" \"stop\" \"restart\" \"install\" \"uninstall\"]\n"),
            std::string::npos)
      << vorq.Stderr();
}

TEST(Agent, UnusableStoreLeavesTheProcessIdleButAlive) {
  TempHome home("nostore");
  std::ofstream(home.path() / "db") << "a file where the store directory belongs";
  Child vorq({kVorq, "-config", home.str()}, {}, home.str(), home.str());
  ASSERT_TRUE(WaitFor([&] { return home.Log().find("vorq leveldb connect: ") != std::string::npos; }, 20s, kChildPoll))
      << home.Log();
  EXPECT_FALSE(vorq.Wait(1s).has_value());
  EXPECT_FALSE(fs::exists(home.path() / "run" / "vorq.sock"));  // no control server
  vorq.Kill(SIGTERM);
  EXPECT_EQ(vorq.Wait(10s), 0);  // Stop, then the default "run" ends with "Exit"
  EXPECT_NE(home.Log().find("msg=Exit"), std::string::npos);
}

TEST(Agent, DaemonActionDetachesAChildThatServes) {
  Agent agent("daemon");
  auto parent = agent.Start({"-service", "daemon"});
  EXPECT_EQ(parent->Wait(20s), 0);
  EXPECT_NE(parent->Stderr().find("启动子进程成功:"), std::string::npos) << parent->Stderr();
  ASSERT_TRUE(WaitFor([&] { return agent.Port() != 0; }, 30s, kChildPoll));
  const pid_t child = std::stoi(agent.RunFile("vorq.pid"));
  EXPECT_NE(child, parent->pid());
  EXPECT_EQ(getsid(child), child);  // a session of its own
  // The port file is written just before the server listens.
  ASSERT_TRUE(WaitFor([&] { return Call(agent.Port(), "GET", "/status") != "no reply"; }, 10s, kChildPoll))
      << agent.home.Log();
  EXPECT_EQ(Call(agent.Port(), "GET", "/exit"), "{\"code\":200,\"status\":1}");
  EXPECT_TRUE(WaitFor([&] { return kill(child, 0) != 0; }, 10s, kChildPoll));
}

// The limits of the package's systemd unit that hold outside systemd as well: its
// capability bounding set, no new privileges and its umask, read from the unit itself.
struct UnitLimits {
  std::string bounding_set;  // as setpriv takes it: -all,+dac_override,...
  std::string umask;

  static UnitLimits Read(const std::string& unit_file) {
    UnitLimits limits;
    std::istringstream lines(ReadFile(unit_file));
    bool no_new_privileges = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("CapabilityBoundingSet=")) {
        limits.bounding_set = "-all";
        std::istringstream caps(line.substr(line.find('=') + 1));
        for (std::string cap; caps >> cap;) {
          std::transform(cap.begin(), cap.end(), cap.begin(), [](unsigned char c) { return std::tolower(c); });
          limits.bounding_set += ",+" + cap.substr(4);  // without "cap_"
        }
      } else if (line.starts_with("UMask=")) {
        limits.umask = line.substr(6);
      } else if (line == "NoNewPrivileges=yes") {
        no_new_privileges = true;
      }
    }
    EXPECT_TRUE(no_new_privileges) << unit_file;
    EXPECT_FALSE(limits.bounding_set.empty() || limits.umask.empty()) << unit_file;
    return limits;
  }

  // Runs the rest of its arguments within the limits; under strace, writing to `trace`,
  // when that is not empty.
  std::vector<std::string> Wrapper(const std::string& trace = "") const {
    std::string command = "umask " + umask + " && exec setpriv --bounding-set " + bounding_set + " --no-new-privs";
    if (!trace.empty()) command += " strace -f -qq -o '" + trace + "'";
    return {"/bin/sh", "-c", command + " \"$@\"", "sh"};
  }
};

// What the traced program asked of the kernel: each system call's name, and the
// address families of the sockets it opened.
struct Traced {
  std::set<std::string> calls, families;
  std::vector<std::string> writable_and_executable;

  void Add(const std::string& file) {
    std::ifstream in(file);
    const std::regex call(R"(^\d+ +([a-z0-9_]+)\()"), family(R"(socket\((AF_[A-Z0-9]+))");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, m, call)) continue;
      calls.insert(m[1]);
      if (std::regex_search(line, m, family)) families.insert(m[1]);
      if (line.find("PROT_WRITE|PROT_EXEC") != std::string::npos) writable_and_executable.push_back(line);
    }
  }
};

// The system calls of a systemd group, with the groups it includes.
std::set<std::string> SyscallGroup(const std::string& group) {
  Child analyze({"/usr/bin/systemd-analyze", "syscall-filter", group}, {}, "/", testing::TempDir());
  EXPECT_EQ(analyze.Wait(20s), 0) << analyze.Stderr();
  std::set<std::string> calls;
  std::istringstream lines(analyze.Stdout());
  std::string line;
  std::getline(lines, line);  // the group's own name
  while (std::getline(lines, line)) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      calls.merge(SyscallGroup(line));
    } else {
      calls.insert(line);
    }
  }
  return calls;
}

// A finding in a sticky directory of another user (removal takes CAP_FOWNER), and one in
// another user's private directory (reading and removing take CAP_DAC_READ_SEARCH and
// CAP_DAC_OVERRIDE); the setgid mode of one, kept by the quarantine's copy on another
// file system and by the restore, takes CAP_CHOWN and CAP_FSETID.
struct OthersFindings {
  fs::path shared, secret;

  explicit OthersFindings(const fs::path& root)
      : shared(root / "var" / "demo" / "forbidden.bin"), secret(root / "home" / "user" / "demo" / "forbidden.bin") {
    for (const fs::path& file : {shared, secret}) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "payload of " << file.string();
    }
    Own(shared.parent_path(), 65534, 01777);
    Own(shared, 65533, 02750);
    Own(secret.parent_path(), 65533, 0700);
    Own(secret.parent_path().parent_path(), 65533, 0700);
    Own(secret, 65533, 0600);
  }
  static void Own(const fs::path& path, uid_t id, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), id, id), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  static std::string Status(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
           format::Sprintf("%04o", st.st_mode & 07777);
  }
};

// The agent does its work within the limits the package's unit sets: it walks, removes,
// quarantines (a restore puts the findings back with owner and mode), and under strace
// asks for no system call, socket family or mapping that the unit's filters refuse.
// Left to systemd itself: the mount namespace (ProtectKernelTunables, ProtectKernelLogs,
// ProtectControlGroups, PrivateMounts), DevicePolicy, ProtectClock, ProtectHostname,
// RestrictNamespaces, RestrictRealtime, LockPersonality and SystemCallArchitectures.
TEST(Agent, WorksWithinThePackagedUnitsLimits) {
  if (::geteuid() != 0) GTEST_SKIP() << "the unit runs the agent as root";
  const UnitLimits limits = UnitLimits::Read(VORQ_PACKAGED_UNIT);
#ifdef VORQ_EMULATED
  const bool strace = false;
  std::cout << "under an emulator: the system calls are not checked\n";
#else
  const bool strace = ::access("/usr/bin/strace", X_OK) == 0;
  if (!strace) std::cout << "no strace: the system calls are not checked\n";
#endif
  Traced traced;

  Agent removing("limits_remove");
  const OthersFindings removed(removing.root);
  const std::string remove_trace = removing.home.str() + "/strace";
  auto vorq = removing.Start({}, {}, limits.Wrapper(strace ? remove_trace : ""));
  ASSERT_TRUE(
      WaitFor([&] { return removing.home.Log().find("msg=\"scan done: ") != std::string::npos; }, 60s, kChildPoll))
      << removing.home.Log() << vorq->Stderr();
  EXPECT_NE(removing.home.Log().find(" 3 findings, 3 removed, "), std::string::npos) << removing.home.Log();
  for (const fs::path& file : {removed.shared, removed.secret, removing.root / "opt" / "demo" / "forbidden.bin"}) {
    EXPECT_FALSE(fs::exists(file)) << file;
  }
  EXPECT_TRUE(fs::exists(removing.root / "keep.txt"));
  EXPECT_EQ(Call(removing.Port(), "GET", "/exit"), "{\"code\":200,\"status\":1}");
  EXPECT_EQ(vorq->Wait(20s), 0);
  if (strace) traced.Add(remove_trace);

  // On another file system where there is one: the copy keeps owner and mode.
  const testkit::TempDir shm_parent("vorq_e2e", fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  const std::string quarantine = shm_parent / "quarantine";
  Agent quarantining("limits_quarantine");
  const OthersFindings moved(quarantining.root);
  const std::string before_shared = OthersFindings::Status(moved.shared);
  const std::string before_secret = OthersFindings::Status(moved.secret);
  const std::string quarantine_trace = quarantining.home.str() + "/strace";
  vorq = quarantining.Start({}, {"VORQ_QUARANTINE=" + quarantine}, limits.Wrapper(strace ? quarantine_trace : ""));
  ASSERT_TRUE(
      WaitFor([&] { return quarantining.home.Log().find("msg=\"scan done: ") != std::string::npos; }, 60s, kChildPoll))
      << quarantining.home.Log() << vorq->Stderr();
  EXPECT_NE(quarantining.home.Log().find(" 3 findings, 0 removed, 3 quarantined, "), std::string::npos)
      << quarantining.home.Log();
  EXPECT_EQ(Call(quarantining.Port(), "GET", "/exit"), "{\"code\":200,\"status\":1}");
  EXPECT_EQ(vorq->Wait(20s), 0);
  if (strace) traced.Add(quarantine_trace);

  Child list({kVorqQuarantine, "-dir", quarantine, "list"}, {}, quarantining.home.str(), quarantining.home.str());
  ASSERT_EQ(list.Wait(20s), 0) << list.Stderr();
  std::istringstream items(list.Stdout());
  int restored = 0;
  for (std::string line; std::getline(items, line); ++restored) {
    const std::string id = line.substr(0, line.find(' '));
    std::vector<std::string> restore = limits.Wrapper();
    restore.insert(restore.end(), {kVorqQuarantine, "-dir", quarantine, "restore", id});
    Child tool(restore, {}, quarantining.home.str(), quarantining.home.str());
    EXPECT_EQ(tool.Wait(20s), 0) << line << "\n" << tool.Stderr();
  }
  EXPECT_EQ(restored, 3) << list.Stdout();
  EXPECT_EQ(OthersFindings::Status(moved.shared), before_shared);
  EXPECT_EQ(OthersFindings::Status(moved.secret), before_secret);
  EXPECT_EQ(before_shared, "65533:65533 2750");
  EXPECT_EQ(ReadFile(moved.secret.string()), "payload of " + moved.secret.string());

  if (!strace) return;
  const std::set<std::string> allowed = SyscallGroup("@system-service");
  std::set<std::string> refused;
  std::set_difference(traced.calls.begin(), traced.calls.end(), allowed.begin(), allowed.end(),
                      std::inserter(refused, refused.end()));
  EXPECT_EQ(refused, std::set<std::string>{}) << "system calls outside @system-service";
  EXPECT_GT(traced.calls.size(), 20u);
  std::set<std::string> families = traced.families;
  for (const char* family : {"AF_INET", "AF_INET6", "AF_UNIX", "AF_NETLINK"}) families.erase(family);
  EXPECT_EQ(families, std::set<std::string>{}) << "socket families the unit refuses";
  EXPECT_EQ(traced.writable_and_executable, std::vector<std::string>{});
}

// What monitoring reads: the status file in the home, readable by anyone, and vorq-status
// judging it.
TEST(Agent, StatusFileForMonitoring) {
  Agent agent("status");
  auto vorq = agent.Start();
  const nlohmann::json status = agent.StatusAfterScan("accepted");
  ASSERT_TRUE(status.is_object()) << agent.home.Log();
  EXPECT_EQ(status["pid"], vorq->pid());
  EXPECT_EQ(status["version"], "1.0.2-main");
  EXPECT_EQ(status["blacklist"]["source"], "server");
  EXPECT_EQ(status["blacklist"]["rows"], 1);
  EXPECT_TRUE(status["blacklist"]["fetched"].is_string());
  EXPECT_EQ(status["last_scan"]["findings"], 1);
  EXPECT_EQ(status["last_scan"]["removed"], 1);
  EXPECT_EQ(status["last_scan"]["directories"], 3);
  EXPECT_EQ(status["last_scan"]["error"], "");
  EXPECT_EQ(status["last_accepted"], status["last_scan"]["ended"]);
  EXPECT_TRUE(status["next_scan"].is_null());  // no schedule set
  EXPECT_EQ(status["scans"]["accepted"], 1);
  EXPECT_EQ(fs::status(agent.home.path() / "status.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  Child check({kVorqStatus, "-config", agent.home.str()}, {}, agent.home.str(), agent.home.str());
  EXPECT_EQ(check.Wait(20s), 0) << check.Stdout() << check.Stderr();
  EXPECT_EQ(check.Stdout().rfind("vorq OK: the last report was accepted ", 0), 0u) << check.Stdout();

  // Once the agent has gone, the check says so.
  EXPECT_EQ(Call(agent.Port(), "GET", "/exit"), "{\"code\":200,\"status\":1}");
  EXPECT_EQ(vorq->Wait(10s), 0);
  Child after({kVorqStatus, "-config", agent.home.str()}, {}, agent.home.str(), agent.home.str());
  EXPECT_EQ(after.Wait(20s), 2) << after.Stdout();
}

// A free TCP port on the loopback address, for a server the test starts.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Debian's node_exporter reads the metrics file the agent writes, as its textfile
// collector would on a device.
TEST(Agent, NodeExporterReadsTheMetrics) {
  if (!fs::exists(kNodeExporter)) {
    GTEST_SKIP() << kNodeExporter << " is not installed (scripts/install-deps installs prometheus-node-exporter)";
  }
  Agent agent("metrics");
  const fs::path textfiles = agent.home.path() / "textfile";
  fs::create_directory(textfiles);
  auto vorq = agent.Start({}, {"VORQ_METRICS_FILE=" + (textfiles / "vorq.prom").string()});
  ASSERT_TRUE(agent.StatusAfterScan("accepted").is_object()) << agent.home.Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        return ReadFile((textfiles / "vorq.prom").string()).find("vorq_last_scan_success 1") != std::string::npos;
      },
      10s, kChildPoll));

  std::string metrics;
  for (int attempt = 0; attempt < 3 && metrics.empty(); ++attempt) {
    const int port = FreeLoopbackPort();
    Child exporter({kNodeExporter, "--collector.disable-defaults", "--collector.textfile",
                    "--collector.textfile.directory=" + textfiles.string(),
                    "--web.listen-address=127.0.0.1:" + std::to_string(port)},
                   {}, agent.home.str(), agent.home.str());
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    WaitFor(
        [&] {
          if (!exporter.Running()) return true;  // the port was taken meanwhile: another try
          const auto reply = client.Get("/metrics");
          if (reply && reply->status == 200) metrics = reply->body;
          return !metrics.empty();
        },
        20s, kChildPoll);
  }
  ASSERT_FALSE(metrics.empty());
  for (const char* line : {
           "node_textfile_scrape_error 0",
           "vorq_info{version=\"1.0.2-main\"} 1",
           "vorq_last_scan_success 1",
           "vorq_last_scan_findings 1",
           "vorq_last_scan_removed 1",
           "vorq_blacklist_rows 1",
           "vorq_scans_total{outcome=\"accepted\"} 1",
           "vorq_scans_total{outcome=\"refused\"} 0",
       }) {
    EXPECT_NE(metrics.find("\n" + std::string(line) + "\n"), std::string::npos) << line << "\n" << metrics;
  }
  EXPECT_NE(metrics.find("# TYPE vorq_scans_total counter\n"), std::string::npos) << metrics;
}

// Without the server's address and the token the agent still starts, and says what is
// missing: once at start, and at each scan.
TEST(Agent, SaysWhatIsMissing) {
  TempHome home("missing");
  const fs::path root = home.path() / "tree";
  fs::create_directories(root);
  Child vorq({kVorq, "-config", home.str()}, {"VORQ_SCAN_ROOT=" + root.string()}, home.str(), home.str());
  const auto status = [&] {
    return nlohmann::json::parse(ReadFile((home.path() / "status.json").string()), nullptr, false);
  };
  ASSERT_TRUE(WaitFor([&] { return status().is_object() && status()["last_scan"].is_object(); }, 30s, kChildPoll))
      << home.Log();
  const std::string log = home.Log();
  EXPECT_NE(log.find("level=warning msg=\"org_url is not set in "), std::string::npos) << log;
  EXPECT_NE(log.find("level=warning msg=\"blacklist not asked for: the access token in " +
                     (home.path() / "logs" / "au").string() + " is missing\""),
            std::string::npos)
      << log;
  EXPECT_EQ(status()["last_scan"]["outcome"], "refused");
  EXPECT_EQ(status()["blacklist"]["source"], "none");
  EXPECT_TRUE(status()["last_accepted"].is_null());
  Child check({kVorqStatus, "-config", home.str()}, {}, home.str(), home.str());
  EXPECT_EQ(check.Wait(20s), 1) << check.Stdout();
  EXPECT_EQ(check.Stdout().rfind("vorq WARNING: the last scan's report was refused ", 0), 0u) << check.Stdout();
}

}  // namespace
}  // namespace vorq::e2e
