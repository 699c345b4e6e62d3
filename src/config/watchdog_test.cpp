#include "src/config/watchdog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vorq::config {
namespace {

namespace fs = std::filesystem;

TEST(Watchdog, RunFilesAreComparedByWholeValue) {
  struct Case {
    std::string_view content;
    int64_t expected;
    bool names;
  } cases[] = {
      {"50007", 50007, true}, {"1234\n", 1234, true}, {" 12 \n", 12, true},     {"1234\n", 12, false},
      {"12\n", 1234, false},  {"", 0, false},         {"0", 0, true},           {"abc", 0, false},
      {"12 34", 12, false},   {"-12", -12, false},    {"50007x", 50007, false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNamesNumber(c.content, c.expected), c.names) << c.content;
}

class WatchdogRun : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A death test's child runs this again and ends without TearDown: it uses the
    // directory of the test that started it, which that test removes.
    if (const char* parent = std::getenv(kDirVariable)) {
      run_ = parent;
      return;
    }
    run_ = fs::path(testing::TempDir()) / ("watchdog_" + std::to_string(getpid())) / "";
    fs::remove_all(run_);
    fs::create_directories(run_);
    ::setenv(kDirVariable, run_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(kDirVariable);
    fs::remove_all(run_);
  }
  static constexpr char kDirVariable[] = "VORQ_WATCHDOG_TEST_DIR";
  void Write(const std::string& name, const std::string& text) { std::ofstream(run_ / name) << text; }
  std::string Run() const { return run_.string(); }
  std::string Pid() const { return (run_ / "vorq.pid").string(); }
  fs::path run_;
};

// In a child process, which must get past both checks without an exit line.
TEST_F(WatchdogRun, OwnFilesOrNoFilesLeaveTheInstanceAlone) {
  const auto check_twice = [this] {
    CheckInstance(Run(), Pid(), 50007, 4321);  // neither file exists
    Write("vorq.sock", " 50007\n");
    Write("vorq.pid", "4321\n");
    CheckInstance(Run(), Pid(), 50007, 4321);
    // Reached only if neither call exited; status 0 then tells this apart from the watchdog's 1.
    std::_Exit(0);
  };
  EXPECT_EXIT(check_twice(), testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("Exit")));
}

TEST_F(WatchdogRun, ReplacedInstanceEnds) {
  // 51234 contains 1234, so a search for the number inside the text would wrongly pass.
  Write("vorq.sock", "51234");
  EXPECT_EXIT(CheckInstance(Run(), Pid(), 1234, 4321), testing::ExitedWithCode(1),
              "msg=\"Exit: file: 51234, port: 1234\"");
  // The port file must match now, or the check would exit before it reaches the PID file. There
  // 43210 begins with 4321 but is another number.
  Write("vorq.sock", "50007");
  Write("vorq.pid", "43210\n");
  EXPECT_EXIT(CheckInstance(Run(), Pid(), 50007, 4321), testing::ExitedWithCode(1), "msg=\"Exit:4321\"");
}

}  // namespace
}  // namespace vorq::config
