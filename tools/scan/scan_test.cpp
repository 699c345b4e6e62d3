// vorq-scan as an administrator runs it: the report on standard output, status 1 when it
// found something, one error line and status 2 for bad input or settings.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "testkit/agent/temp_tree.h"
#include "testkit/base/build_path.h"

namespace vorq {
namespace {

// The tests lay out a temporary tree and a blacklist file, run the scanner through the shell and
// compare its exit status and both output streams with exact texts or patterns. RunScan sends the
// streams to files in a scratch directory, and Slurp reads them back into this record once the
// command has ended. The scanned root is mostly the subdirectory t, so that the blacklist and the
// output files beside it stay out of the walk.
struct Outcome {
  int status;
  std::string out, err;
};

// An empty file, or one that cannot be opened, gives an empty string.
std::string Slurp(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Arguments are quoted for the shell; none of the test's own contain a single quote.
// `shell` runs first, in the same shell. The settings are the defaults unless `shell`
// names a file or variables of its own.
Outcome RunScan(const std::vector<std::string>& args, const std::string& scratch, const std::string& shell = "",
                const std::string& out = "") {
  std::string command =
      "export VORQ_CONF=" + scratch + "/absent.conf; " + shell + "exec " + testkit::BuildPath(VORQ_SCAN_BIN);
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " >" + (out.empty() ? scratch + "/out" : out) + " 2>" + scratch + "/err";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(scratch + "/out"), Slurp(scratch + "/err")};
}

TEST(VorqScan, PrintsTheReportInWalkOrder) {
  testkit::TempTree tree;
  tree.Make("t/opt/Google/chrome/chrome");
  tree.Make("t/.cache/chrome/x");
  tree.Make("t/a.EXE");
  const std::string root = tree.root() + "/t";
  std::ofstream(tree.root() + "/bl.json") << R"({"queryDiskIllegalSoftware":{"rows":[
      {"name":"none","illegalSoftwareName":"zzz","concurrence":""},
      {"name":"chrome","illegalSoftwareName":"chrome","concurrence":"true"},
      {"name":"exe","illegalSoftwareName":".exe"}],"results":3},"success":true})";

  const Outcome plain = RunScan({"-blacklist", tree.root() + "/bl.json", root}, tree.root());
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_EQ(plain.out, "{\n  \"none\": [],\n  \"chrome\": [\"" + root + "/opt/Google/chrome\", \"" + root +
                           "/opt/Google/chrome/chrome\"],\n  \"exe\": [\"" + root + "/a.EXE\"]\n}\n");
  const Outcome full = RunScan({"-full", "-blacklist", tree.root() + "/bl.json", root}, tree.root());
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.out.find(root + "/.cache/chrome\""), std::string::npos) << full.out;
  EXPECT_TRUE(std::ifstream(root + "/a.EXE").good());  // a dry run deletes nothing

  // The figures go to standard error; the report stays as it is.
  const Outcome stats = RunScan({"-stats", "-blacklist", tree.root() + "/bl.json", root}, tree.root());
  EXPECT_EQ(stats.status, 1);
  EXPECT_EQ(stats.out, plain.out);
  EXPECT_TRUE(
      std::regex_match(stats.err, std::regex("vorq-scan: blacklist of 3 rows read in [0-9]+\\.[0-9] ms, walk with "
                                             "matching [0-9]+\\.[0-9] ms, report of 3 paths [0-9]+\\.[0-9] ms\n")))
      << stats.err;
}

// Names and paths come out as the agent reports them to the organisation server.
TEST(VorqScan, PathsAreWrittenAsInTheReport) {
  testkit::TempTree tree;
  tree.Make("t/q\"b\\s.x");
  tree.Make("t/bad\xff.x");
  tree.Make("t/ok\tü.x");
  tree.Make("t/<a>&b.y");
  tree.Make("t/cut\xe4\xb8.z");
  const std::string root = tree.root() + "/t";
  std::ofstream(tree.root() + "/bl.json")
      << R"({"queryDiskIllegalSoftware":{"rows":[{"name":"n\"1","illegalSoftwareName":"s.x"},
           {"name":"b","illegalSoftwareName":"d\ufffd.x"},{"name":"t","illegalSoftwareName":"\tü.x"},
           {"name":"<&>","illegalSoftwareName":".y"},{"name":"cut","illegalSoftwareName":".z"}]}})";
  const Outcome o = RunScan({"-blacklist", tree.root() + "/bl.json", root}, tree.root());
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, "{\n  \"n\\\"1\": [\"" + root + "/q\\\"b\\\\s.x\"],\n  \"b\": [\"" + root +
                       "/bad\\ufffd.x\"],\n  \"t\": [\"" + root + "/ok\\tü.x\"],\n  \"\\u003c\\u0026\\u003e\": [\"" +
                       root + "/\\u003ca\\u003e\\u0026b.y\"],\n  \"cut\": [\"" + root + "/cut\\ufffd\\ufffd.z\"]\n}\n");
}

TEST(VorqScan, StatusSaysWhatWasFound) {
  testkit::TempTree tree;
  tree.Make("t/a.exe");
  const std::string dir = tree.root();
  std::ofstream(dir + "/exe.json")
      << R"({"queryDiskIllegalSoftware":{"rows":[{"name":"exe","illegalSoftwareName":".exe"}]}})";
  std::ofstream(dir + "/none.json")
      << R"({"queryDiskIllegalSoftware":{"rows":[{"name":"n","illegalSoftwareName":".zzz"}]}})";
  EXPECT_EQ(RunScan({"-blacklist", dir + "/none.json", dir + "/t"}, dir).status, 0);
  EXPECT_EQ(RunScan({"-blacklist", dir + "/exe.json", dir + "/t"}, dir).status, 1);
  const Outcome full_disk = RunScan({"-blacklist", dir + "/exe.json", dir + "/t"}, dir, "", "/dev/full");
  EXPECT_EQ(full_disk.status, 4);
  EXPECT_EQ(full_disk.err, "vorq-scan: the report could not be written\n");
}

// The settings the agent would refuse stop the dry run too, one line each.
TEST(VorqScan, BadSettingsAreOneLineEachAndStatusTwo) {
  testkit::TempTree tree;
  const std::string dir = tree.root();
  std::ofstream(dir + "/bl.json") << R"({"queryDiskIllegalSoftware":{"rows":[]}})";
  std::ofstream(dir + "/vorq.conf") << "remove_max = 0\nquarantin = /q\n";
  const Outcome o = RunScan({"-blacklist", dir + "/bl.json", dir}, dir,
                            "export VORQ_CONF=" + dir + "/vorq.conf VORQ_REPORT_ONLY=yes; ");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "vorq-scan: " + dir +
                       "/vorq.conf:1: remove_max \"0\": neither a whole number of at least 1 nor none\n"
                       "vorq-scan: " +
                       dir +
                       "/vorq.conf:2: unknown key \"quarantin\"\n"
                       "vorq-scan: VORQ_REPORT_ONLY=\"yes\": not a boolean (1, 0, true or false)\n");
  EXPECT_EQ(o.out, "");
}

// What the agent would do with each finding under the settings of the moment, path by path.
TEST(VorqScan, ExplainSaysWhatTheAgentWouldDo) {
  testkit::TempTree tree;
  tree.Make("t/a/x.bin");
  tree.Make("t/b/empty.bin/");
  tree.Make("t/c/full.bin/entry");
  tree.Make("t/k/keep/y.bin");
  const std::string dir = tree.root(), t = dir + "/t";
  std::ofstream(dir + "/bl.json")
      << R"({"queryDiskIllegalSoftware":{"rows":[{"name":"bin","illegalSoftwareName":".bin"}]}})";
  const std::string protect = "export VORQ_PROTECT=" + t + "/k/keep; ";
  const nlohmann::json kept = {{"do", "protected"}, {"why", "in the protect setting: below " + t + "/k/keep"}};
  const nlohmann::json with_entries = {{"do", "kept"}, {"why", "a directory with entries"}};
  struct Case {
    std::string settings;
    std::map<std::string, nlohmann::json> want;  // by path below t/
  } cases[] = {
      {"",
       {{"a/x.bin", {{"do", "remove"}}},
        {"b/empty.bin", {{"do", "remove"}}},
        {"c/full.bin", with_entries},
        {"k/keep/y.bin", kept}}},
      {"export VORQ_QUARANTINE=" + dir + "/q; ",
       {{"a/x.bin", {{"do", "quarantine"}}},
        {"b/empty.bin", {{"do", "remove"}}},
        {"c/full.bin", with_entries},
        {"k/keep/y.bin", kept}}},
      // Three of root's own in directories only root can write, past a cap of 2.
      {"export VORQ_REMOVE_MAX=2; ",
       {{"a/x.bin", {{"do", "held"}, {"why", "held by remove_max = 2"}}},
        {"b/empty.bin", {{"do", "held"}, {"why", "held by remove_max = 2"}}},
        {"c/full.bin", {{"do", "held"}, {"why", "held by remove_max = 2"}}},
        {"k/keep/y.bin", kept}}},
      {"export VORQ_REPORT_ONLY=1; ",
       {{"a/x.bin", {{"do", "held"}, {"why", "report_only"}}},
        {"b/empty.bin", {{"do", "held"}, {"why", "report_only"}}},
        {"c/full.bin", {{"do", "held"}, {"why", "report_only"}}},
        {"k/keep/y.bin", {{"do", "held"}, {"why", "report_only"}}}}},
  };
  for (const Case& c : cases) {
    const Outcome o =
        RunScan({"-explain", "-config", dir + "/home", "-blacklist", dir + "/bl.json", t}, dir, protect + c.settings);
    EXPECT_EQ(o.status, 1) << c.settings << o.err;
    std::map<std::string, nlohmann::json> got;
    const nlohmann::json report = nlohmann::json::parse(o.out);
    for (nlohmann::json item : report["bin"]) {
      const std::string path = item["path"];
      item.erase("path");
      got[path.substr(t.size() + 1)] = item;
    }
    EXPECT_EQ(got, c.want) << c.settings;
  }
  EXPECT_TRUE(std::filesystem::exists(t + "/a/x.bin"));  // still a dry run
}

// On this machine the C library is protected, as the agent would find it.
TEST(VorqScan, ExplainProtectsTheCLibrary) {
  std::string libc;
  std::istringstream maps(Slurp("/proc/self/maps"));
  for (std::string line; std::getline(maps, line);) {
    const size_t at = line.find('/');
    if (at != line.npos && line.ends_with("/libc.so.6")) libc = line.substr(at);
  }
  ASSERT_NE(libc, "");
  testkit::TempTree tree;
  std::ofstream(tree.root() + "/bl.json")
      << R"({"queryDiskIllegalSoftware":{"rows":[{"name":"libc","illegalSoftwareName":"/libc.so.6"}]}})";
  const std::string lib_dir = libc.substr(0, libc.rfind('/'));
  const Outcome o =
      RunScan({"-explain", "-config", tree.root(), "-blacklist", tree.root() + "/bl.json", lib_dir}, tree.root());
  EXPECT_EQ(o.status, 1) << o.err;
  bool seen = false;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  for (const nlohmann::json& item : report["libc"]) {
    if (item["path"] != libc) continue;
    seen = true;
    EXPECT_EQ(item["do"], "protected");
    EXPECT_NE(item.value("why", ""), "");
  }
  EXPECT_TRUE(seen) << o.out;
}

TEST(VorqScan, OutOfDescriptorsIsNoReportAndStatusThree) {
  testkit::TempTree tree;
  std::string deep = "t";
  for (int level = 0; level < 100; ++level) deep += "/d";
  tree.Make(deep + "/x.exe");
  std::ofstream(tree.root() + "/bl.json")
      << R"({"queryDiskIllegalSoftware":{"rows":[{"name":"exe","illegalSoftwareName":".exe"}],"results":1},"success":true})";
  // Some descriptors beyond those the scan inherits from this process (and room for an
  // emulator's own): far fewer than 100 levels need.
  const auto inherited = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  const Outcome out = RunScan({"-blacklist", tree.root() + "/bl.json", tree.root() + "/t"}, tree.root(),
                              "ulimit -n " + std::to_string(inherited + 30) + "; ");
  EXPECT_EQ(out.status, 3) << out.err;
  EXPECT_EQ(out.out, "");
  // After the listing's own line about the first failed attempt.
  const std::string last_line = out.err.substr(out.err.rfind('\n', out.err.size() - 2) + 1);
  EXPECT_TRUE(std::regex_match(last_line, std::regex("vorq-scan: walk broken off, no report: list " + tree.root() +
                                                     "/t(/d)+: Too many open files\n")))
      << out.err;
}

TEST(VorqScan, BadInputIsOneLineAndStatusTwo) {
  testkit::TempTree tree;
  const std::string& dir = tree.root();
  std::ofstream(dir + "/types.json") << R"({"queryDiskIllegalSoftware":{"results":"3"}})";
  std::ofstream(dir + "/broken.json") << R"({"queryDiskIllegalSoftware":)";
  std::ofstream(dir + "/good.json") << R"({"success":true})";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-blacklist", dir + "/missing.json", dir},
       "vorq-scan: open " + dir + "/missing.json: No such file or directory\n"},
      {{"-blacklist", dir, dir}, "vorq-scan: read " + dir + ": Is a directory\n"},
      {{"-blacklist", dir + "/types.json", dir},
       "vorq-scan: " + dir +
           "/types.json: blacklist JSON: queryDiskIllegalSoftware.results: want an unsigned integer, got string\n"},
      {{"-blacklist", dir + "/broken.json", dir},
       "vorq-scan: " + dir +
           "/broken.json: blacklist JSON: parse error at line 1, column 29: syntax error while parsing "
           "value - unexpected end of input; expected '[', '{', or a literal\n"},
      {{"-blacklist", dir + "/good.json", dir + "/missing"},
       "vorq-scan: stat " + dir + "/missing: No such file or directory\n"},
      {{"-blacklist", dir + "/good.json", dir + "/good.json"}, "vorq-scan: " + dir + "/good.json: not a directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunScan(c.args, dir);
    EXPECT_EQ(o.status, 2) << c.error;
    EXPECT_EQ(o.err, c.error);
    EXPECT_EQ(o.out, "");
  }
  // Wrong usage: the reason, then the usage text.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{dir}, {"-blacklist", dir + "/good.json"}, {"-nope", dir}}) {
    const Outcome o = RunScan(args, dir);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("-blacklist string"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace vorq
