// Runs the built vorq-quarantine on quarantines filled by the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "lib/base/format.h"
#include "testkit/agent/quarantine.h"
#include "testkit/base/build_path.h"

namespace vorq::app::quarantine {
namespace {

using testkit::TestQuarantine;

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test fills a quarantine through TestQuarantine, runs the tool as a process of its own and
// compares exit status, standard output and standard error with the expected texts. RunTool builds
// one shell command, controls the settings file and the environment variable the tool sees, and
// collects the result here. The status stays -1 when the command could not be started or did not
// exit normally. Tests that run the tool twice check that the first run changed the quarantine on
// disk.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// `settings` is a settings file, absent unless the test writes it, so that the machine's
// own settings never count here.
ToolRun RunTool(const std::string& args, const fs::path& settings = fs::path(testing::TempDir()) / "absent.conf",
                const std::string& environment = "") {
  // Per process: other checkouts on the machine may run this test at the same time.
  const fs::path err_file = fs::path(testing::TempDir()) / ("quarantine_tool_err." + std::to_string(::getpid()));
  const std::string command = "env -u VORQ_QUARANTINE VORQ_CONF=" + Quoted(settings) + " " + environment + " " +
                              Quoted(testkit::BuildPath(VORQ_QUARANTINE_TOOL)) + " " + args + " 2>" + Quoted(err_file);
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::stringstream err;
  err << std::ifstream(err_file).rdbuf();
  run.err = err.str();
  return run;
}

// The trailing space lets a command follow directly, as in Dir(q) + "list".
std::string Dir(const TestQuarantine& q) { return "-dir " + Quoted(q.dir()) + " "; }

TEST(QuarantineTool, ListShowsEveryItemOnOneLine) {
  TestQuarantine q;
  const Item odd = q.Add("/srv/a\nb\xff.exe", S_IFREG, "12345");
  const Item incomplete = q.Add("/srv/plain.exe");
  fs::remove(q.ItemFile(incomplete.id));
  std::ofstream(q.dir() / kManifestName, std::ios::app) << "broken\n{\"cut\":";

  const ToolRun run = RunTool(Dir(q) + "list");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, odd.id + "  2026-12-01T10:00:00Z  5  \"Tools\"  \"/srv/a\\nb\xEF\xBF\xBD.exe\"\n" + incomplete.id +
                         "  2026-12-01T10:00:00Z  4  \"Tools\"  \"/srv/plain.exe\"  incomplete\n");
  EXPECT_EQ(run.err, "vorq-quarantine: manifest line 3 cannot be read: not a JSON object\n");
}

TEST(QuarantineTool, RestorePutsBackOnceAndSaysWhere) {
  TestQuarantine q;
  const Item item = q.Add((q.Tree() / "a.exe").string());
  ToolRun run = RunTool(Dir(q) + "restore " + item.id);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "restored " + format::Quote(item.path) + "\n");
  EXPECT_TRUE(fs::exists(item.path));

  // The first restore took the item out of the quarantine, so the same ID is now unknown, which is
  // a failure (1) and not wrong usage (2).
  run = RunTool(Dir(q) + "restore " + item.id);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vorq-quarantine: restore " + item.id + ": no item " + item.id + " in the quarantine\n");
}

// What restore says when it refuses an item or gives back its name only.
TEST(QuarantineTool, RestoreSaysWhatItRefusedOrLeftAlone) {
  const struct Case {
    const char* what;
    bool needs_root;                                                  // to give a directory to another user
    std::function<std::string(TestQuarantine&, const Item&)> change;  // the message it expects
    int status;
    bool restored;
  } cases[] = {
      {"content changed", false,
       [](TestQuarantine& q, const Item& item) {
         std::ofstream(q.ItemFile(item.id), std::ios::app) << "+";
         return "vorq-quarantine: restore " + item.id + ": not restored: the content of item " + item.id +
                " no longer has the SHA-256 its line gives; the item is left as it is\n";
       },
       1, false},
      {"directory made anew by another user", true,
       [](TestQuarantine&, const Item& item) {
         const fs::path dir = fs::path(item.path).parent_path();
         fs::remove(dir);
         fs::create_directory(dir);
         EXPECT_EQ(::chown(dir.c_str(), 5555, 5555), 0);
         return "vorq-quarantine: restore " + item.id + ": not restored: the directory of " + format::Quote(item.path) +
                " is not the one the item was found in, and it is owned by uid 5555, neither root nor the item's "
                "owner (uid " +
                std::to_string(TestQuarantine::kOwner) + ")\n";
       },
       1, false},
      {"other links", false,
       [](TestQuarantine& q, const Item& item) {
         EXPECT_EQ(::link(q.ItemFile(item.id).c_str(), (q.dir().parent_path() / "theirs").c_str()), 0);
         return std::string();
       },
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    TestQuarantine q;
    fs::create_directories(q.Tree() / "home");
    const Item item = q.Add((q.Tree() / "home/a.exe").string(), S_IFREG, "data", "2026-12-01T10:00:00Z",
                            testkit::FoundInOf(q.Tree() / "home"));
    const std::string err = c.change(q, item);
    const ToolRun run = RunTool(Dir(q) + "restore " + item.id);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(q.Listed(item.id), !c.restored);
    EXPECT_EQ(fs::exists(item.path), c.restored);
    if (c.restored) {
      EXPECT_EQ(run.out, "restored " + format::Quote(item.path) +
                             ", the name only: its file has 2 links, so its mode, owner and times stay as they are\n");
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(QuarantineTool, PurgeByAge) {
  TestQuarantine q;
  const Item old_item = q.Add("/srv/old", S_IFREG, "data", "2000-01-01T00:00:00Z");
  // Stamped with the current time, so the item is younger than one day whenever the test runs.
  const Item new_item = q.Add("/srv/new", S_IFREG, "data", TimeText(std::chrono::system_clock::now()));
  ToolRun run = RunTool(Dir(q) + "purge -older-than 1d");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "purged 1 item\n");
  EXPECT_FALSE(q.Listed(old_item.id));
  EXPECT_TRUE(q.Listed(new_item.id));

  // Without an age, purge takes what is left, however new.
  run = RunTool(Dir(q) + "purge");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "purged 1 item\n");
  EXPECT_FALSE(q.Listed(new_item.id));
}

TEST(QuarantineTool, UsageAndErrors) {
  TestQuarantine q;
  const struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {Dir(q), 2, "usage: vorq-quarantine"},
      {Dir(q) + "show", 2, "unknown command show"},
      {Dir(q) + "list extra", 2, "list takes no arguments"},
      {Dir(q) + "restore", 2, "restore takes one ID"},
      {Dir(q) + "restore ../../etc/passwd", 2, "an ID is 32 lowercase hexadecimal digits"},
      {Dir(q) + "purge -older-than 3w", 2, "-older-than 3w: give a whole number"},
      {Dir(q) + "purge -since 3d", 2, "flag provided but not defined"},
      {"-nodir list", 2, "flag provided but not defined"},
      {"list", 1, "absent.conf or VORQ_QUARANTINE: findings are removed for good"},
      {"-dir " + Quoted(q.Tree() / "none") + " list", 1, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }

  fs::permissions(q.dir(), fs::perms::others_write, fs::perm_options::add);
  const ToolRun run = RunTool(Dir(q) + "list");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("/q\": writable by group or others"));
}

TEST(QuarantineTool, DirectoryFromTheSettingsAsTheAgentReadsThem) {
  TestQuarantine q;
  const Item item = q.Add("/srv/a.exe");
  const fs::path settings = q.Tree() / "vorq.conf";
  std::ofstream(settings) << "quarantine = " << q.dir().string() << "\n";
  // Replaces the whole mode with 0600, whatever the umask gave the new file.
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  ToolRun run = RunTool("list", settings);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(item.id));

  // The variable comes before the file (the tree is an empty quarantine), and -dir before both.
  run = RunTool("list", settings, "VORQ_QUARANTINE=" + Quoted(q.Tree()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  run = RunTool(Dir(q) + "list", settings, "VORQ_QUARANTINE=" + Quoted(q.Tree()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(item.id));

  // Appended as the second line, hence ":2: " in the message. The valid first line does not save
  // the run: an unknown name stops it before anything is listed.
  std::ofstream(settings, std::ios::app) << "quarantine_mx = 1G\n";
  run = RunTool("list", settings);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr(settings.string() + ":2: "));
  EXPECT_THAT(run.err, HasSubstr("quarantine_mx"));
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace vorq::app::quarantine
