// The command line of the real binary: informational options, errors, exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testkit/base/build_path.h"
#include "testkit/base/child_process.h"
#include "testkit/base/scoped_env.h"
#include "testkit/base/temp_dir.h"
#include "testkit/base/temp_home.h"

namespace vorq::e2e {
namespace {

using namespace std::chrono_literals;
using testkit::Child;
using testkit::TempHome;
using testkit::WriteFile;

const std::string kVorq = testkit::BuildPath(VORQ_BIN);

const std::string kUsage = std::string("Usage of ") + kVorq +
                           ":\n"
                           "  -config string\n    \tConfig path.\n"
                           "  -help\n    \tPrint command line usage\n"
                           "  -service string\n    \tControl the system service.\n"
                           "  -version\n    \tPrint version\n";

struct Outcome {
  int status;
  std::string out, err;
};

Outcome RunVorq(const std::vector<std::string>& options, const std::string& cwd) {
  std::vector<std::string> args{kVorq};
  args.insert(args.end(), options.begin(), options.end());
  Child child(args, {"VORQ_HOME=" + cwd + "/home-from-env"}, cwd, cwd);
  auto status = child.Wait(20s);
  EXPECT_TRUE(status.has_value()) << "still running";
  return {status.value_or(-1), child.Stdout(), child.Stderr()};
}

TEST(CommandLine, InformationalOptionsAndErrors) {
  TempHome dir("cli", false);
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-version"}, 0, "Version: 1.0.2-main\n", ""},
      {{"--version"}, 0, "Version: 1.0.2-main\n", ""},
      {{"-version", "-help"}, 0, "Version: 1.0.2-main\n", ""},
      {{"-help"}, 0, "", kUsage},
      {{"-h"}, 0, "", kUsage},
      {{"-bogus"}, 2, "", "flag provided but not defined: -bogus\n" + kUsage},
      {{"-version=maybe"}, 2, "", "invalid boolean value \"maybe\" for -version: parse error\n" + kUsage},
  };
  for (const auto& c : cases) {
    Outcome o = RunVorq(c.options, dir.str());
    EXPECT_EQ(o.status, c.status) << c.options[0];
    EXPECT_EQ(o.out, c.out) << c.options[0];
    EXPECT_EQ(o.err, c.err) << c.options[0];
  }
  // None of these reached the home directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "home-from-env"));
}

// Without -config the home is the invoked path less its last 14 bytes, made when
// missing; a given -config is used as it is and nothing else is made.
TEST(CommandLine, GivenHomeMakesNoOtherDirectory) {
  TempHome dir("cli-home", false);
  const std::filesystem::path from_path = dir.path() / "from-path";
  const std::filesystem::path program = from_path.string() + "-the-vorq-link";  // 14 more bytes
  std::filesystem::create_symlink(kVorq, program);
  // "Restart" is no action: the run ends right after the home is settled.
  Child given({program, "-config", dir.str(), "-service", "Restart"}, {"VORQ_HOME="}, dir.str(), dir.str());
  EXPECT_EQ(given.Wait(20s), 1) << given.Stderr();
  EXPECT_FALSE(std::filesystem::exists(from_path));

  Child derived({program, "-service", "Restart"}, {"VORQ_HOME="}, dir.str(), dir.str());
  EXPECT_EQ(derived.Wait(20s), 1) << derived.Stderr();
  EXPECT_TRUE(std::filesystem::is_directory(from_path));
}

// Root does not run from a home that other users could write: it says which directory
// and how to fix it, and touches nothing there.
TEST(CommandLine, RootRefusesAHomeOthersCanWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "the home is checked only for root";
  TempHome home("unsafe");
  std::filesystem::permissions(home.path() / "logs", std::filesystem::perms::all);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-service", "run"}}) {
    std::vector<std::string> args{kVorq, "-config", home.str()};
    args.insert(args.end(), options.begin(), options.end());
    Child vorq(args, {}, home.str(), home.str());
    EXPECT_EQ(vorq.Wait(20s), 1);
    EXPECT_EQ(vorq.Stderr(), "vorq: refusing to run as root: " + home.str() +
                                 "/logs: writable by group or others; give a home that only root can write with "
                                 "-config DIR\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "logs" / "vorq.log"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "run" / "vorq.pid"));
}

// Settings that break their rules stop the agent before it touches its home, with one
// logfmt line naming the file, line and key; printing the version is not held up by them.
TEST(CommandLine, BadSettingsStopTheAgentOnly) {
  TempHome home("bad-settings");
  const std::string conf = home.str() + "/vorq.conf";
  WriteFile(conf, "scan_priority = idle\norg_ur = https://org.example\n");
  ::chmod(conf.c_str(), 0600);
  // The child inherits the variable; an entry added after it would not be the one seen.
  testkit::ScopedEnv settings("VORQ_CONF", conf);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-service", "run"}}) {
    std::vector<std::string> args{kVorq, "-config", home.str()};
    args.insert(args.end(), options.begin(), options.end());
    Child vorq(args, {}, home.str(), home.str());
    EXPECT_EQ(vorq.Wait(20s), 1);
    EXPECT_NE(vorq.Stderr().find(" level=error msg=\"" + conf + ":2: unknown key \\\"org_ur\\\"\"\n"),
              std::string::npos)
        << vorq.Stderr();
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "logs" / "vorq.log"));

  Child version({kVorq, "-version"}, {}, home.str(), home.str());
  EXPECT_EQ(version.Wait(20s), 0);
  EXPECT_EQ(version.Stdout(), "Version: 1.0.2-main\n");
}

}  // namespace
}  // namespace vorq::e2e
