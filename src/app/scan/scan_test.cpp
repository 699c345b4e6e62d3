#include "src/app/scan/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "lib/base/format.h"
#include "src/app/quarantine/quarantine_manifest.h"
#include "src/app/removal/unique_fd.h"
#include "src/utils/time_text.h"
#include "testkit/agent/org_server_fixture.h"
#include "testkit/agent/org_stand_in.h"
#include "testkit/agent/scan.h"
#include "testkit/agent/thread_priority.h"
#include "testkit/base/child_process.h"
#include "testkit/base/deep_chain.h"
#include "testkit/base/descriptor_limit.h"
#include "testkit/base/temp_dir.h"

namespace vorq::app {
namespace {

using testkit::CurrentThreadPriority;
using testkit::TestHome;
using testkit::ThreadPriority;

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::ScopedEnv;

class ScanTest : public testkit::OrgStandInFixture {
 protected:
  ScanTest()
      : home_(testkit::NewTempDir("scan_home")),
        root_(testkit::NewTempDir("scan_tree") + "/root"),
        scan_root_("VORQ_SCAN_ROOT", root_),
        // Neither this machine's settings file nor its environment decides what a scan
        // does with its findings here.
        conf_("VORQ_CONF", fs::path(root_).parent_path() / "absent.conf"),
        quarantine_("VORQ_QUARANTINE", static_cast<const char*>(nullptr)) {
    home_.WriteTokenFile(kToken + "\n");
    fs::create_directories(root_);
  }
  ~ScanTest() override {
    std::error_code ignored;
    fs::remove_all(fs::path(root_).parent_path(), ignored);
  }

  // A scan whose calls to the organisation server go to server_.
  Error Scan(ScanSystem system = {}) {
    system.transport = server_.transport();
    return CheckLocation(system);
  }
  // Creates the file `rel` under the root, with its parents.
  std::string MakeFile(const std::string& rel) const {
    const fs::path path = fs::path(root_) / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  }
  // The reports the server accepted or refused, oldest first.
  std::vector<json> Reports() const {
    std::vector<json> reports;
    for (const auto& r : server_.Requests()) {
      if (r["kind"] == "report") reports.push_back(r);
    }
    return reports;
  }
  // A report's findings as name -> sorted paths.
  static std::map<std::string, std::vector<std::string>> Findings(const json& report) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& w : report["msg"]["warnLists"]) {
      auto paths = w["Path"].get<std::vector<std::string>>();
      std::sort(paths.begin(), paths.end());
      out[w["Name"].get<std::string>()] = paths;
    }
    return out;
  }

  TestHome home_;
  std::string root_;
  ScopedEnv scan_root_;
  ScopedEnv conf_;
  ScopedEnv quarantine_;
};

TEST_F(ScanTest, AcceptedReportRemovesTheFindings) {
  server_.SetRows(json::array({
      {{"name", "demo"}, {"illegalSoftwareName", "demo/run"}},
      {{"name", "lib1"}, {"illegalSoftwareName", "shared.so"}},
      {{"name", "lib2"}, {"illegalSoftwareName", "lib/shared.so"}},
      {{"name", "dir"}, {"illegalSoftwareName", "demo/data"}},
  }));
  const std::string run = MakeFile("opt/demo/run");
  const std::string shared = MakeFile("usr/lib/shared.so");  // matched by two rows
  const std::string data_file = MakeFile("opt/demo/data/keep.txt");
  const std::string data = root_ + "/opt/demo/data";
  const std::string other = MakeFile("home/user/notes.txt");
  const int64_t before = TimeValue::Now().UnixSeconds();

  ASSERT_EQ(Scan(), Error());

  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Findings(reports[0]), (std::map<std::string, std::vector<std::string>>{
                                      {"demo", {run}}, {"lib1", {shared}}, {"lib2", {shared}}, {"dir", {data}}}));
  EXPECT_FALSE(fs::exists(run));
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(data_file));  // a directory with entries is reported but stays
  EXPECT_TRUE(fs::exists(other));
  for (const auto& [name, path] : {std::pair{"demo", run}, {"lib1", shared}, {"lib2", shared}, {"dir", data}}) {
    EXPECT_EQ(log_.Count(log::Level::Info, name + path), 1) << name << path;
  }
  EXPECT_EQ(log_.Count(log::Level::Info, "roots: [" + root_ + "]"), 1);
  EXPECT_EQ(log_.Count(log::Level::Info, "root: " + root_), 1);
  // A path that two rows match is two findings, removed once; the directory with entries stays.
  EXPECT_EQ(log_.CountPrefix(log::Level::Info,
                             "scan done: 8 directories, 11 entries, 4 findings, 2 removed, "
                             "0 quarantined, 0 changed, 0 protected, 0 held, 0 left out, 0 mount points passed over, "),
            1)
      << log_.Text();

  const auto warning = home_.Get<Value>("warning");
  ASSERT_TRUE(warning);
  std::vector<json> stored;
  for (const auto& text : warning->Son) stored.push_back(json::parse(text));
  EXPECT_EQ(json(stored), reports[0]["msg"]["warnLists"]);  // what was reported is what is kept
  EXPECT_EQ(utils::UnixToStr(warning->DirTime), reports[0]["msg"]["warnTime"]);
  const auto outcome = home_.Get<Value>("error");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->Son, std::vector<std::string>{""});
  EXPECT_EQ(outcome->DirTime, 52);
  EXPECT_TRUE(db::Has("bl"));
  EXPECT_FALSE(db::Has("inc"));                    // nothing was found before this scan
  const auto full = home_.Get<TimeValue>("full");  // the first scan starts the clock of full scans
  ASSERT_TRUE(full);
  EXPECT_GE(full->UnixSeconds(), before);
  EXPECT_EQ(config::Instance().FullTime.Load(), *full);
}

TEST_F(ScanTest, NothingFoundStillReportsAndRewritesIncWhenDue) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  MakeFile("home/user/notes.txt");
  home_.Put("warning", Value{{R"({"Name":"demo","Path":["/gone"]})"}, 1720000000});  // findings last time
  const int64_t before = TimeValue::Now().UnixSeconds();

  ASSERT_EQ(Scan(), Error());

  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["msg"]["warnLists"], json::array());
  const auto warning = home_.Get<Value>("warning");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->Son.empty());
  EXPECT_GE(warning->DirTime, before);
  const auto inc = home_.Get<TimeValue>("inc");
  ASSERT_TRUE(inc);
  EXPECT_GE(inc->UnixSeconds(), before);
  EXPECT_EQ(config::Instance().IncTime.Load(), *inc);
  EXPECT_EQ(home_.Get<Value>("error")->Son, std::vector<std::string>{""});
}

TEST_F(ScanTest, RefusedReportRemovesNothing) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  const std::string run = MakeFile("opt/demo/run");
  const Value last{{R"({"Name":"old","Path":["/old"]})"}, 1720000000};
  struct Case {
    const char* mode;
    const char* error;  // part of the stored and returned error text
  } cases[] = {
      {"nomarker", R"({"mutationDiskIllegalSoftwareInfo":{"update": 1},"success": true})"},
      {"close", "Empty reply from server"},
  };
  for (const auto& c : cases) {
    home_.Put("warning", last);
    server_.SetMode(c.mode);
    const Error err = Scan();
    ASSERT_TRUE(err) << c.mode;
    EXPECT_NE(err.message().find(c.error), std::string::npos) << err.message();
    EXPECT_TRUE(fs::exists(run)) << c.mode;
    EXPECT_EQ(home_.Get<Value>("warning")->Son, last.Son) << c.mode;
    const auto outcome = home_.Get<Value>("error");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->Son, std::vector<std::string>{"上传失败:" + err.message()});
    EXPECT_EQ(outcome->DirTime, 52);
  }
  EXPECT_EQ(Findings(Reports()[0]), (std::map<std::string, std::vector<std::string>>{{"demo", {run}}}));
  EXPECT_EQ(log_.CountPrefix(log::Level::Info, "demo/"), 0);  // no removal line
  EXPECT_EQ(log_.CountPrefix(log::Level::Info,
                             "scan done: 3 directories, 3 entries, 1 findings, 0 removed, "
                             "0 quarantined, 0 changed, 0 protected, 0 held, 0 left out, 0 mount points passed over, "),
            2)
      << log_.Text();
}

// A report that cannot hold every finding takes the files first; what it leaves out stays
// for the scans after it, and what it holds is what is removed and stored.
TEST_F(ScanTest, FullReportLeavesTheRestToLaterScans) {
  server_.SetRows(json::array({{{"name", "keygen"}, {"illegalSoftwareName", "keygen.exe"}},
                               {{"name", "tools"}, {"illegalSoftwareName", "tools"}}}));
  std::set<std::string> files;
  for (const char* dir : {"a", "b", "c", "d"}) files.insert(MakeFile(std::string(dir) + "/keygen.exe"));
  const std::string tools = root_ + "/tools";
  MakeFile("tools/readme");  // a directory with entries: reported, but it stays
  ScanSystem system;
  system.report_limit = ToJSON("keygen", std::vector<std::string>(2, *files.begin())).size();  // two files

  std::set<std::string> reported;
  for (const uint64_t left_out : {3, 1, 0}) {
    ASSERT_EQ(Scan(system), Error()) << left_out;
    const json report = Reports().back()["msg"]["warnLists"];
    std::set<std::string> now;
    for (const auto& [name, paths] : Findings(Reports().back())) now.insert(paths.begin(), paths.end());
    EXPECT_EQ(now.size(), left_out ? 2u : 1u) << report;
    for (const std::string& path : now) {
      EXPECT_TRUE(reported.insert(path).second) << path << " reported twice";
      EXPECT_EQ(fs::exists(path), path == tools) << path;
    }
    const auto warning = home_.Get<Value>("warning");
    ASSERT_TRUE(warning);
    std::vector<json> stored;
    for (const auto& text : warning->Son) stored.push_back(json::parse(text));
    EXPECT_EQ(json(stored), report);
    EXPECT_EQ(log_.Count(log::Level::Warning,
                         format::Sprintf("%d of %d findings left out of the report, which holds at most %d bytes: "
                                         "they stay where they are until a later scan reports them",
                                         left_out, now.size() + left_out, system.report_limit)),
              left_out ? 1 : 0)
        << log_.Text();
    const std::vector<std::string> lines = log_.Lines();
    const std::string& summary = lines.back();
    const size_t removed = now.size() - now.count(tools);
    EXPECT_NE(summary.find(format::Sprintf("msg=\"scan done: 6 directories, %d entries, %d findings, %d removed, 0 "
                                           "quarantined, 0 changed, 0 protected, 0 held, %d left out, ",
                                           6 + files.size() - (reported.size() - now.size()), now.size() + left_out,
                                           removed, left_out)),
              std::string::npos)
        << summary;
  }
  for (const std::string& file : files) EXPECT_TRUE(reported.count(file)) << file;
  EXPECT_TRUE(reported.count(tools));
  EXPECT_TRUE(fs::exists(tools + "/readme"));
}

// TLS is the point here, so the scan talks HTTPS to real servers.
TEST_F(ScanTest, UntrustedServerGetsNothing) {
  testkit::OrgServer server(testkit::NewTempDir("scan_org"), kToken);
  testkit::UseServer use(server);
  testkit::OrgServer stranger(testkit::NewTempDir("scan_stranger"), kToken);
  ScopedEnv ca("VORQ_ORG_CA", stranger.ca_file());
  server.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  const std::string run = MakeFile("opt/demo/run");

  const Error err = CheckLocation();
  ASSERT_TRUE(err);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(stranger.Requests().empty());
  EXPECT_FALSE(config::Instance().BlackList.Load()->Success);
  EXPECT_TRUE(fs::exists(run));
  EXPECT_EQ(home_.Get<Value>("error")->Son, std::vector<std::string>{"上传失败:" + err.message()});
  EXPECT_FALSE(db::Has("warning"));
}

TEST_F(ScanTest, StoredBlacklistServesWhenTheQueryFails) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  ASSERT_EQ(Scan(), Error());  // stores the list
  const std::string run = MakeFile("opt/demo/run");
  server_.SetRows(json::array());
  server_.SetMode("500");  // the query fails; the report, holding the marker, is accepted

  ASSERT_EQ(Scan(), Error());
  EXPECT_EQ(Findings(Reports().back()), (std::map<std::string, std::vector<std::string>>{{"demo", {run}}}));
  EXPECT_FALSE(fs::exists(run));
}

TEST_F(ScanTest, DueFullScanAlsoWalksHiddenDirectories) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  const std::string hidden = MakeFile(".cache/demo/run");
  ASSERT_EQ(Scan(), Error());
  EXPECT_TRUE(fs::exists(hidden));  // no "full" stored: the scan starts the clock but is not full
  const auto started = home_.Get<TimeValue>("full");
  ASSERT_TRUE(started);
  ASSERT_EQ(Scan(), Error());
  EXPECT_TRUE(fs::exists(hidden));  // not yet due
  EXPECT_EQ(home_.Get<TimeValue>("full"), started);

  const TimeValue old_full = TimeValue::Now().Add(-std::chrono::hours(121));
  home_.Put("full", old_full);
  ASSERT_EQ(Scan(), Error());
  EXPECT_FALSE(fs::exists(hidden));
  EXPECT_TRUE(home_.Get<TimeValue>("full")->After(old_full.Add(std::chrono::hours(120))));
}

// Every time a scan stores or judges by comes from its clock: the start it stores, the due
// checks against the stored times, and the report's time.
TEST_F(ScanTest, TimesComeFromTheScansClock) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  const std::string hidden = MakeFile(".cache/demo/run");
  const TimeValue started = TimeValue::FromUnixUTC(1720210208);
  TimeValue now = started;
  ScanSystem system;
  system.now = [&] { return now; };

  ASSERT_EQ(Scan(system), Error());  // no "full" yet: the clock starts now
  ASSERT_TRUE(home_.Get<TimeValue>("full"));
  EXPECT_EQ(home_.Get<TimeValue>("full")->UnixSeconds(), started.UnixSeconds());
  EXPECT_EQ(home_.Get<Value>("warning")->DirTime, started.UnixSeconds());

  now = started.Add(std::chrono::hours(120));
  ASSERT_EQ(Scan(system), Error());
  EXPECT_TRUE(fs::exists(hidden));  // exactly 120 hours: not yet due
  EXPECT_EQ(home_.Get<TimeValue>("full")->UnixSeconds(), started.UnixSeconds());

  now = started.Add(std::chrono::hours(120) + std::chrono::seconds(1));
  ASSERT_EQ(Scan(system), Error());
  EXPECT_FALSE(fs::exists(hidden));
  EXPECT_EQ(home_.Get<TimeValue>("full")->UnixSeconds(), now.UnixSeconds());
  EXPECT_EQ(home_.Get<Value>("warning")->DirTime, now.UnixSeconds());
}

// A directory that cannot be listed for lack of descriptors or memory is not an empty
// one: such a scan neither reports a clean tree nor counts as the last scan. Any other
// failure leaves that directory out, as before.
TEST_F(ScanTest, WalkOutOfResourcesBreaksTheScanOff) {
  server_.SetRows(json::array({{{"name", "bad"}, {"illegalSoftwareName", ".bad"}}}));
  const std::string hidden = MakeFile("sub/x.bad");
  const std::string found = MakeFile("other/y.bad");
  const std::string sub = root_ + "/sub";
  const Value last{{R"({"Name":"old","Path":["/old"]})"}, 1720000000};  // findings: incremental is due
  const TimeValue old_inc = TimeValue::Now().Add(-std::chrono::hours(200));
  const TimeValue old_full = TimeValue::Now().Add(-std::chrono::hours(200));
  const int errors[] = {EMFILE, ENFILE, ENOMEM, ENOBUFS, EACCES, ENOENT, ENOTDIR, ELOOP};
  for (const int error : errors) {
    SCOPED_TRACE(std::strerror(error));
    home_.Put("warning", last);
    home_.Put("inc", old_inc);
    home_.Put("full", old_full);
    MakeFile("other/y.bad");
    ScanSystem system;
    system.walk.list = [&](int at, const std::string& name, const std::string& path, ListMode mode) {
      if (path != sub) return RealWalkSystem().list(at, name, path, mode);
      Listing listing;
      if (IsExhaustion(error)) listing.exhausted = error;
      return listing;
    };
    const size_t reports = Reports().size();
    const int error_lines = log_.Count(
        log::Level::Error, "scan broken off, nothing reported or removed: list " + sub + ": " + std::strerror(error));

    const Error err = Scan(system);

    EXPECT_TRUE(fs::exists(hidden));
    if (IsExhaustion(error)) {
      EXPECT_EQ(err, Error("list " + sub + ": " + std::strerror(error)));
      EXPECT_EQ(Reports().size(), reports);
      EXPECT_TRUE(fs::exists(found));
      EXPECT_EQ(home_.Get<Value>("warning")->Son, last.Son);
      EXPECT_FALSE(db::Has("error"));
      EXPECT_EQ(home_.Get<TimeValue>("inc"), old_inc);
      EXPECT_EQ(home_.Get<TimeValue>("full"), old_full);
      EXPECT_EQ(log_.Count(log::Level::Error, "scan broken off, nothing reported or removed: " + err.message()),
                error_lines + 1);
    } else {
      EXPECT_EQ(err, Error());
      ASSERT_EQ(Reports().size(), reports + 1);
      EXPECT_EQ(Findings(Reports().back()), (std::map<std::string, std::vector<std::string>>{{"bad", {found}}}));
      EXPECT_FALSE(fs::exists(found));
      EXPECT_TRUE(home_.Get<TimeValue>("inc")->After(old_inc));
      EXPECT_TRUE(home_.Get<TimeValue>("full")->After(old_full));
    }
  }
}

// Beside its error, a scan tells what it did: when, its outcome, its figures and where its
// list came from.
TEST_F(ScanTest, TheResultTellsEachOutcome) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}},
                               {{"name", "dir"}, {"illegalSoftwareName", "demo/data"}}}));
  const std::string run = MakeFile("opt/demo/run");
  MakeFile("opt/demo/data/keep.txt");  // a directory with entries: reported and kept
  TimeValue now = TimeValue::FromUnixUTC(1720210208);
  ScanSystem system;
  system.now = [&] {
    now = now.Add(std::chrono::seconds(1));
    return now;
  };

  ScanResult accepted;
  system.transport = server_.transport();
  ASSERT_EQ(CheckLocation(system, accepted), Error());
  EXPECT_EQ(accepted.outcome, ScanOutcome::kAccepted);
  EXPECT_EQ(accepted.error, "");
  EXPECT_EQ(accepted.started.UnixSeconds(), 1720210209);  // the scan's first look at its clock
  EXPECT_EQ(accepted.ended.UnixSeconds(), now.UnixSeconds());
  EXPECT_EQ(accepted.blacklist, BlackListSource::kServer);
  EXPECT_EQ(accepted.blacklist_rows, 2u);
  EXPECT_FALSE(accepted.full);
  EXPECT_EQ(accepted.summary.findings, 2u);
  EXPECT_EQ(accepted.summary.removed, 1u);
  EXPECT_EQ(accepted.summary.kept, 1u);
  EXPECT_GT(accepted.summary.walk.entries, 0u);
  ASSERT_NE(accepted.settings, nullptr);
  EXPECT_EQ(accepted.settings->scan_root, root_);

  MakeFile("opt/demo/run");
  server_.SetMode("close");  // neither the query nor the report gets through
  ScanResult refused;
  const Error err = CheckLocation(system, refused);
  ASSERT_TRUE(err);
  EXPECT_EQ(refused.outcome, ScanOutcome::kRefused);
  EXPECT_EQ(refused.error, err.message());
  EXPECT_EQ(refused.blacklist, BlackListSource::kStore);
  EXPECT_EQ(refused.summary.findings, 2u);
  EXPECT_EQ(refused.summary.removed, 0u);

  system.walk.list = [](int, const std::string&, const std::string&, ListMode) {
    Listing listing;
    listing.exhausted = EMFILE;
    return listing;
  };
  ScanResult broken;
  const Error broken_err = CheckLocation(system, broken);
  EXPECT_EQ(broken.outcome, ScanOutcome::kBrokenOff);
  EXPECT_EQ(broken.error, broken_err.message());
  EXPECT_EQ(broken.error, "list " + root_ + ": " + std::strerror(EMFILE));
  EXPECT_FALSE(broken.ended.IsZero());
}

TEST_F(ScanTest, OddFileNamesReachTheServerExactly) {
  server_.SetRows(json::array({{{"name", "odd"}, {"illegalSoftwareName", ".bad"}}}));
  // One directory each: a piece matches at most one entry per directory.
  const std::vector<std::string> names = {"q\"uote.bad", "back\\slash.bad", "line\nbreak.bad", "<tag>&amp.bad",
                                          "invalid\xff.bad"};
  std::vector<std::string> paths;
  std::vector<std::string> reported;
  for (size_t i = 0; i < names.size(); ++i) {
    paths.push_back(MakeFile("d" + std::to_string(i) + "/" + names[i]));
    std::string name = paths.back();
    if (const size_t at = name.find('\xff'); at != std::string::npos) name.replace(at, 1, "\xef\xbf\xbd");
    reported.push_back(name);
  }
  std::sort(reported.begin(), reported.end());

  ASSERT_EQ(Scan(), Error());
  EXPECT_EQ(Findings(Reports()[0]), (std::map<std::string, std::vector<std::string>>{{"odd", reported}}));
  for (const auto& path : paths) {
    EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(log_.Count(log::Level::Info, "odd" + path), 1) << path;
  }
}

// The upload lies between the walk and the removal. A user who owns a directory on a
// finding's path swaps it for a link to a directory holding a same-named file as soon as
// the walk has matched the finding: neither that file nor the finding goes.
TEST_F(ScanTest, FindingSwappedAfterTheWalkStaysAndSoDoesTheVictim) {
  server_.SetRows(json::array({{{"name", "evil"}, {"illegalSoftwareName", "evil.exe"}}}));
  const std::string finding = MakeFile("home/d/evil.exe");
  const fs::path outside = fs::path(root_).parent_path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "evil.exe") << "x";
  ScanSystem system;
  system.walk.identify = [&](int at, const std::string& name) {
    const EntryId id = RealWalkSystem().identify(at, name);
    if (name == "evil.exe" && !fs::exists(root_ + "/home/d.old")) {
      fs::rename(root_ + "/home/d", root_ + "/home/d.old");
      fs::create_directory_symlink(outside, root_ + "/home/d");
    }
    return id;
  };

  ASSERT_EQ(Scan(system), Error());
  EXPECT_EQ(Findings(Reports()[0]), (std::map<std::string, std::vector<std::string>>{{"evil", {finding}}}));
  EXPECT_TRUE(fs::exists(outside / "evil.exe"));
  EXPECT_TRUE(fs::exists(root_ + "/home/d.old/evil.exe"));
  EXPECT_EQ(log_.Count(log::Level::Warning, "finding " + format::Quote(finding) +
                                                " not removed, it changed after the walk: a directory on its way "
                                                "is now a symbolic link"),
            1);
  EXPECT_EQ(log_.Count(log::Level::Info, "evil" + finding), 1);  // each attempt is still logged
  EXPECT_EQ(log_.CountPrefix(log::Level::Info,
                             "scan done: 3 directories, 3 entries, 1 findings, 0 removed, "
                             "0 quarantined, 1 changed, 0 protected, 0 held, 0 left out, 0 mount points passed over, "),
            1)
      << log_.Text();
}

// The walk runs at low priority on a thread of its own unless the settings say
// otherwise; whoever runs the scan keeps its own priority either way.
TEST_F(ScanTest, WalkRunsAtTheSettingsPriority) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  struct Case {
    const char* setting;  // VORQ_SCAN_PRIORITY; null: unset
    bool low;
  } cases[] = {{nullptr, true}, {"idle", true}, {"normal", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    ScopedEnv priority("VORQ_SCAN_PRIORITY", c.setting);
    MakeFile("opt/demo/run");
    ThreadPriority walk;
    ScanSystem system;
    system.walk.list = [&](int at, const std::string& name, const std::string& path, ListMode mode) {
      walk = CurrentThreadPriority();
      return RealWalkSystem().list(at, name, path, mode);
    };
    const ThreadPriority before = CurrentThreadPriority();

    ASSERT_EQ(Scan(system), Error());

    const ThreadPriority after = CurrentThreadPriority();
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.io, before.io);
    if (c.low) {
      EXPECT_NE(walk.thread, before.thread);
      EXPECT_EQ(walk.nice, std::max(before.nice, 10));
      if (before.io != -1) {
        EXPECT_TRUE(walk.IdleIo()) << walk.io;
      }
    } else {
      EXPECT_EQ(walk.thread, before.thread);
      EXPECT_EQ(walk.nice, before.nice);
      EXPECT_EQ(walk.io, before.io);
    }
  }
}

// With a quarantine set, a finding moves there instead of going: the row name + path line
// stays, and a second line names the item.
TEST_F(ScanTest, AcceptedReportQuarantinesTheFindings) {
  server_.SetRows(json::array({
      {{"name", "demo"}, {"illegalSoftwareName", "demo/run"}},
      {{"name", "dir"}, {"illegalSoftwareName", "demo/data"}},
  }));
  const std::string run = MakeFile("opt/demo/run");
  const std::string data_file = MakeFile("opt/demo/data/keep.txt");
  const std::string data = root_ + "/opt/demo/data";
  const std::string dir = fs::path(root_).parent_path() / "q";

  const ScopedEnv quarantine("VORQ_QUARANTINE", dir);
  ASSERT_EQ(Scan(), Error());

  EXPECT_EQ(Findings(Reports()[0]),
            (std::map<std::string, std::vector<std::string>>{{"demo", {run}}, {"dir", {data}}}));
  EXPECT_FALSE(fs::exists(run));
  EXPECT_TRUE(fs::exists(data_file));  // a directory with entries is never moved
  const UniqueFd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<quarantine::Entry> lines;
  ASSERT_EQ(quarantine::ReadManifest(fd.get(), lines), Error());
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].item);
  EXPECT_EQ(lines[0].item->path, run);
  EXPECT_TRUE(fs::is_regular_file(dir + "/items/" + lines[0].item->id));
  for (const auto& [name, path] : {std::pair{"demo", run}, {"dir", data}}) {
    EXPECT_EQ(log_.Count(log::Level::Info, name + path), 1) << name << path;
  }
  EXPECT_EQ(log_.Count(log::Level::Info, "quarantined as " + lines[0].item->id + " in " + dir), 1);
  EXPECT_EQ(log_.CountPrefix(log::Level::Info, "quarantined as "), 1);
  EXPECT_NE(log_.Text().find("2 findings, 0 removed, 1 quarantined, 0 changed, "), std::string::npos) << log_.Text();
}

// A finding of root that finds no room in the quarantine stays, and the summary counts it
// as held.
TEST_F(ScanTest, AFindingWithoutRoomInTheQuarantineIsHeld) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  const std::string run = MakeFile("opt/demo/run");
  const std::string dir = fs::path(root_).parent_path() / "q";

  const ScopedEnv quarantine("VORQ_QUARANTINE", dir);
  const ScopedEnv max("VORQ_QUARANTINE_MAX", "1");
  ASSERT_EQ(Scan(), Error());

  EXPECT_TRUE(fs::exists(run));
  EXPECT_EQ(log_.CountPrefix(log::Level::Warning, "finding " + format::Quote(run) + " stays where it is: its "), 1);
  EXPECT_NE(log_.Text().find("1 findings, 0 removed, 0 quarantined, 0 changed, 0 protected, 1 held, "),
            std::string::npos)
      << log_.Text();
}

// A typo in the settings file of a running agent does not make removal final: the scan
// keeps the settings of the last good reading and says what is wrong.
TEST_F(ScanTest, ASettingsTypoKeepsTheQuarantine) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", ".bin"}}}));
  const std::string dir = fs::path(root_).parent_path() / "q";
  const std::string conf = fs::path(root_).parent_path() / "vorq.conf";
  const ScopedEnv use_conf("VORQ_CONF", conf);
  testkit::WriteFile(conf, "quarantine = " + dir + "\n");
  const std::string first = MakeFile("opt/one.bin");
  ASSERT_EQ(Scan(), Error());
  EXPECT_FALSE(fs::exists(first));

  testkit::WriteFile(conf, "quarantin = " + dir + "\n");
  const std::string second = MakeFile("opt/two.bin");
  ASSERT_EQ(Scan(), Error());
  EXPECT_FALSE(fs::exists(second));
  const UniqueFd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<quarantine::Entry> lines;
  ASSERT_EQ(quarantine::ReadManifest(fd.get(), lines), Error());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].item->path, second);
  EXPECT_EQ(log_.Count(log::Level::Error, conf + ":1: unknown key \"quarantin\""), 1) << log_.Text();
  EXPECT_EQ(log_.CountPrefix(log::Level::Info, "quarantined as "), 2);
}

// What the system needs stays, a cap counted over the scans of one list holds the system's
// findings back all together, and report only holds everything; all are reported, and
// another user's findings go whatever the cap says.
TEST_F(ScanTest, ProtectedAndHeldFindingsStayAndAreReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's finding takes root to make";
  server_.SetRows(json::array({{{"name", "bin"}, {"illegalSoftwareName", ".bin"}}}));
  const std::string keep = root_ + "/srv/keep";
  const ScopedEnv protect("VORQ_PROTECT", keep);
  const ScopedEnv remove_max("VORQ_REMOVE_MAX", "3");
  const auto make = [&] {
    MakeFile("opt/a/x.bin");
    MakeFile("opt/b/x.bin");
    const std::string users = MakeFile("home/u/x.bin");
    EXPECT_EQ(::chown(users.c_str(), 65534, 65534), 0);
  };
  const std::string kept = MakeFile("srv/keep/x.bin");
  const auto summary = [&](const std::string& counts) {
    return log_.CountPrefix(log::Level::Info, "scan done: 8 directories, 11 entries, 4 findings, " + counts);
  };

  make();
  ASSERT_EQ(Scan(), Error());
  EXPECT_EQ(summary("3 removed, 0 quarantined, 0 changed, 1 protected, 0 held, "), 1) << log_.Text();
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(log_.Count(log::Level::Warning, "finding \"" + kept +
                                                "\" not removed: it is protected (in the protect "
                                                "setting: below " +
                                                keep + ")"),
            1);
  EXPECT_EQ(log_.Count(log::Level::Info, "settings that change removal: remove_max = 3, protect = " + keep), 1);

  // Two more of the system's own under the same list: 4 in all, past the cap of 3.
  make();
  ASSERT_EQ(Scan(), Error());
  EXPECT_EQ(summary("1 removed, 0 quarantined, 0 changed, 1 protected, 2 held, "), 1) << log_.Text();
  EXPECT_TRUE(fs::exists(root_ + "/opt/a/x.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/home/u/x.bin"));
  EXPECT_EQ(log_.CountPrefix(log::Level::Error, "remove_max = 3 holds 2 findings owned by root"), 1);

  make();
  const ScopedEnv report_only("VORQ_REPORT_ONLY", "true");
  ASSERT_EQ(Scan(), Error());
  EXPECT_EQ(summary("0 removed, 0 quarantined, 0 changed, 0 protected, 4 held, "), 1) << log_.Text();
  EXPECT_TRUE(fs::exists(root_ + "/home/u/x.bin"));
  EXPECT_EQ(log_.Count(log::Level::Info, "report_only is set: 4 findings reported and left where they are"), 1);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  for (const json& report : reports) EXPECT_EQ(Findings(report)["bin"].size(), 4u);
}

TEST_F(ScanTest, RefusedQuarantineKeepsEveryFinding) {
  server_.SetRows(json::array({{{"name", "demo"}, {"illegalSoftwareName", "demo/run"}}}));
  const std::string run = MakeFile("opt/demo/run");
  const std::string dir = fs::path(root_).parent_path() / "q";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_write, fs::perm_options::replace);

  const ScopedEnv quarantine("VORQ_QUARANTINE", dir);
  ScanSystem system;
  system.transport = server_.transport();
  ScanResult result;
  ASSERT_EQ(CheckLocation(system, result), Error());

  EXPECT_EQ(Reports().size(), 1u);  // the report goes all the same
  EXPECT_TRUE(fs::exists(run));
  EXPECT_EQ(result.summary.kept, 1u);  // the figures still add up
  const std::string refused = "quarantine directory " + format::Quote(dir) + ": writable by group or others";
  EXPECT_EQ(log_.Count(log::Level::Error, refused + "; the findings stay where they are"), 1);
  EXPECT_EQ(log_.CountPrefix(log::Level::Error, ""), 1);
  EXPECT_FALSE(fs::exists(dir + "/items"));
}

// A chain 100,000 levels deep with a forbidden file at the bottom, under the descriptor
// limit a process starts with (the agent raises it, the scan must not need that), and
// where the build allows it in the 3 GiB of address space of a 32-bit device: walked,
// reported and removed. The address-space limit is taken in a child test process, as it
// cannot be given back; sanitizers and qemu-user cannot run under one at all.
TEST_F(ScanTest, HundredThousandLevelsWithinTheLimitsOfASmallDevice) {
  constexpr int kLevels = 100000;
#ifdef VORQ_TEST_ADDRESS_SPACE_LIMIT
  if (!std::getenv("VORQ_TEST_IN_ADDRESS_SPACE")) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    testkit::Child child({self, "--gtest_filter=ScanTest.HundredThousandLevelsWithinTheLimitsOfASmallDevice"},
                         {"VORQ_TEST_IN_ADDRESS_SPACE=1"}, "/", fs::path(root_).parent_path());
    EXPECT_EQ(child.Wait(std::chrono::minutes(4)), 0) << child.Stdout() << child.Stderr();
    return;
  }
  const rlimit address_space{rlim_t{3} << 30, rlim_t{3} << 30};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &address_space), 0);
#endif
  server_.SetRows(json::array({{{"name", "deep"}, {"illegalSoftwareName", "d/bottom.exe"}}}));
  const UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string deepest = root_;
  for (int level = 0; level < kLevels; ++level) deepest += "/d";
  testkit::DeepChain chain(root.get(), "d", kLevels);
  chain.MakeAtBottom("Bottom.exe");
  ScanSystem system;
  system.walk.pause = [](const std::string&) {};  // 1,000 pauses of 10 ms add nothing here
  {
    const testkit::DescriptorLimit limit(1024);
    ASSERT_EQ(Scan(system), Error());
  }
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Findings(Reports()[0]),
            (std::map<std::string, std::vector<std::string>>{{"deep", {deepest + "/Bottom.exe"}}}));
  EXPECT_FALSE(chain.HasAtBottom("Bottom.exe"));
  EXPECT_NE(log_.Text().find("1 findings, 1 removed, "), std::string::npos);
}

}  // namespace
}  // namespace vorq::app
