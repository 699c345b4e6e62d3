#include "src/config/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vorq::config {
namespace {

namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(HomePath, Rules) {
  const fs::path base = fs::path(testing::TempDir()) / ("home_" + std::to_string(getpid()));
  fs::remove_all(base);
  {
    ScopedEnv env("VORQ_HOME", (base / "not-there").c_str());
    EXPECT_EQ(HomePath("/usr/local/bin/whatever"), (base / "not-there").string());
    EXPECT_FALSE(fs::exists(base / "not-there"));  // returned unchanged, nothing created
  }
  ScopedEnv env("VORQ_HOME", nullptr);
  EXPECT_EQ(HomePath("1234567890123"), "/tmp");  // 13 bytes
  EXPECT_EQ(HomePath("12345678901234"), "");     // 14 bytes
  fs::create_directories(base);
  const std::string program = (base / "agent").string() + "/vorq-agent123";  // 14-byte tail
  EXPECT_EQ(HomePath(program), (base / "agent").string());
  EXPECT_TRUE(fs::is_directory(base / "agent"));  // created when missing
  fs::remove_all(base);
}

TEST(Config, FillsPathsOpensLogAndReadsToken) {
  const fs::path home = fs::path(testing::TempDir()) / ("cfg_" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "logs");
  std::ofstream(home / "logs" / "au") << "tok.en.value\r\nsecond line\n";
  StateRecord& c = Instance();
  c.Config(home.string());
  EXPECT_EQ(c.AppPath, home.string());
  EXPECT_EQ(c.LogPath, home.string() + "/logs/");
  EXPECT_EQ(c.RunPath, home.string() + "/run/");
  EXPECT_EQ(c.DBPath, home.string() + "/db/");
  EXPECT_EQ(c.PidPath, home.string() + "/run/vorq.pid");
  EXPECT_EQ(c.TokenPath(), home.string() + "/logs//au");
  EXPECT_EQ(c.Token.Load(), "tok.en.value");
  ASSERT_NE(c.File.Load(), nullptr);
  EXPECT_EQ(c.Log.GetLevel(), log::Level::Trace);

  testing::internal::CaptureStdout();
  log::Infof("status: %d", 2);
  const std::string echoed = testing::internal::GetCapturedStdout();
  std::ifstream in(home / "logs" / "vorq.log");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line + "\n", echoed);
  EXPECT_NE(line.find("level=info msg=\"status: 2\" func=\"vorq::config::"), std::string::npos) << line;
  EXPECT_NE(line.find("file=\"src/config/config_test.cpp:"), std::string::npos) << line;
  fs::remove_all(home);
}

}  // namespace
}  // namespace vorq::config
