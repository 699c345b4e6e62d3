#include "src/config/settings_keeper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testkit/agent/log_capture.h"
#include "testkit/base/temp_dir.h"

namespace vorq::config {
namespace {

using testkit::TempDir;
using testkit::WriteFile;

// A keeper reading a settings file of the test's own, with an environment of its own.
class SettingsKeeperTest : public testing::Test {
 protected:
  SettingsKeeperTest() {
    env_["VORQ_CONF"] = Conf();
    env_["VORQ_VENDOR_CONF"] = Vendor();
  }

  std::string Conf() const { return dir_ / "vorq.conf"; }
  std::string Vendor() const { return dir_ / "vendor.conf"; }
  void Write(const std::string& text, const std::string& path = "") {
    const std::string file = path.empty() ? Conf() : path;
    WriteFile(file, text);
    ::chmod(file.c_str(), 0600);
  }

  TempDir dir_{"keeper"};
  std::map<std::string, std::string> env_;
  SettingsKeeper keeper_{[this] {
    return LoadSettings(
        [this](const char* name) {
          const auto found = env_.find(name);
          return found == env_.end() ? nullptr : found->second.c_str();
        },
        ::geteuid());
  }};
  testkit::LogCapture log_;
};

// Whatever goes wrong with the file after a good reading, the next reading keeps what was in
// force, and says why at every reading until it is mended.
TEST_F(SettingsKeeperTest, AProblemKeepsTheLastGoodSettings) {
  const std::string good = "quarantine = /var/lib/vorq/quarantine\nquarantine_max = 512M\nscan_priority = normal\n";
  struct Case {
    std::string what;
    std::function<void()> spoil;
    std::string problem;  // the first error line
  } cases[] = {
      {"a typo in a key", [&] { Write("quarantin = /var/lib/vorq/quarantine\n"); },
       Conf() + ":1: unknown key \"quarantin\""},
      {"a key given twice", [&] { Write(good + "quarantine = /elsewhere\n"); },
       Conf() + ":4: key \"quarantine\" given twice"},
      {"a value that breaks its rule", [&] { Write("quarantine = var/q\n"); },
       Conf() + ":1: quarantine \"var/q\": not an absolute path"},
      {"a line that is not key = value", [&] { Write(good + "quarantine\n"); },
       Conf() + ":4: not a \"key = value\" line"},
      {"a file that has vanished", [&] { ::unlink(Conf().c_str()); },
       Conf() + ": no longer there; the agent started with it"},
      {"the package's defaults file that has vanished", [&] { ::unlink(Vendor().c_str()); },
       Vendor() + ": no longer there; the agent started with it"},
      {"a variable that breaks its rule", [&] { env_["VORQ_SCAN_PRIORITY"] = "low"; },
       "VORQ_SCAN_PRIORITY=\"low\": neither idle nor normal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.erase("VORQ_SCAN_PRIORITY");
    Write("scan_splay = 1h\n", Vendor());
    Write(good);
    const std::shared_ptr<const Settings> first = keeper_.Read();
    ASSERT_EQ(first->quarantine, "/var/lib/vorq/quarantine");
    const int errors = log_.CountPrefix(log::Level::Error, "");
    c.spoil();
    for (int reading = 0; reading < 2; ++reading) {
      const std::shared_ptr<const Settings> kept = keeper_.Read();
      EXPECT_EQ(kept, first);
      EXPECT_EQ(kept->quarantine, "/var/lib/vorq/quarantine");
      EXPECT_EQ(kept->quarantine_max, 512u << 20);
      EXPECT_EQ(kept->scan_priority, ScanPriority::kNormal);
    }
    EXPECT_EQ(log_.CountPrefix(log::Level::Error, "") - errors, 4) << log_.Text();
    EXPECT_EQ(log_.Count(log::Level::Error, c.problem), 2) << log_.Text();
    EXPECT_EQ(log_.Count(log::Level::Error, "settings in " + Conf() +
                                                " not applied: the agent goes on with the last settings read "
                                                "without a problem"),
              2 * (&c - cases + 1));
  }
}

TEST_F(SettingsKeeperTest, AFileOthersMayWriteIsAProblemForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root checks who may write the file";
  Write("quarantine = /q\n");
  ASSERT_EQ(keeper_.Read()->quarantine, "/q");
  ::chmod(Conf().c_str(), 0666);
  EXPECT_EQ(keeper_.Read()->quarantine, "/q");
  EXPECT_EQ(log_.Count(log::Level::Error, Conf() + ": writable by group or others"), 1) << log_.Text();
}

// A mended file counts again, and so does any good change: the keeper is no freeze.
TEST_F(SettingsKeeperTest, AGoodReadingIsInForceFromThenOn) {
  EXPECT_EQ(keeper_.InForce(), nullptr);
  Write("quarantine = /q1\n");
  EXPECT_EQ(keeper_.Read()->quarantine, "/q1");
  Write("quarantine = q2\n");
  EXPECT_EQ(keeper_.Read()->quarantine, "/q1");
  Write("quarantine = /q2\n");
  EXPECT_EQ(keeper_.Read()->quarantine, "/q2");
  EXPECT_EQ(keeper_.InForce()->quarantine, "/q2");
  // A file that was never there is no problem: the defaults are the settings.
  env_["VORQ_CONF"] = dir_ / "absent.conf";
  EXPECT_EQ(keeper_.Read()->quarantine, "");
}

// The check every minute says a problem once, when it appears or changes, and once that
// it is gone; the settings in force are the same as Read gives.
TEST_F(SettingsKeeperTest, RecheckSaysAProblemOnceUntilItChanges) {
  Write("quarantine = /q\n");
  EXPECT_EQ(keeper_.Recheck()->quarantine, "/q");
  const std::string not_applied =
      "settings in " + Conf() + " not applied: the agent goes on with the last settings read without a problem";
  const std::string typo = Conf() + ":1: unknown key \"quarantin\"";
  Write("quarantin = /q\n");
  for (int minute = 0; minute < 3; ++minute) EXPECT_EQ(keeper_.Recheck()->quarantine, "/q");
  EXPECT_EQ(log_.Count(log::Level::Error, typo), 1);
  EXPECT_EQ(log_.Count(log::Level::Error, not_applied), 1);

  Write("quarantine = q\n");  // another problem: said at once
  EXPECT_EQ(keeper_.Recheck()->quarantine, "/q");
  EXPECT_EQ(log_.Count(log::Level::Error, Conf() + ":1: quarantine \"q\": not an absolute path"), 1);
  EXPECT_EQ(keeper_.Read()->quarantine, "/q");  // a scan's reading says it again
  EXPECT_EQ(log_.Count(log::Level::Error, not_applied), 3);

  Write("quarantine = /q2\n");
  EXPECT_EQ(keeper_.Recheck()->quarantine, "/q2");
  EXPECT_EQ(keeper_.Recheck()->quarantine, "/q2");
  EXPECT_EQ(log_.Count(log::Level::Info, "settings in " + Conf() + " read without a problem again"), 1);
}

// Refresh is the start-up's reading: it gives the problems and leaves the logging to it.
TEST_F(SettingsKeeperTest, RefreshGivesTheProblemsWithoutLogging) {
  Write("org_ur = https://org.example\n");
  const LoadedSettings reading = keeper_.Refresh();
  EXPECT_EQ(reading.problems, std::vector<std::string>{Conf() + ":1: unknown key \"org_ur\""});
  EXPECT_EQ(keeper_.InForce(), nullptr);
  EXPECT_EQ(log_.Text(), "");
  // With no good reading yet, a reading stands as read: the refused quarantine keeps its
  // text, so the quarantine refuses it rather than removal being final.
  Write("quarantine = var/q\n");
  EXPECT_EQ(keeper_.Read()->quarantine, "var/q");
}

}  // namespace
}  // namespace vorq::config
