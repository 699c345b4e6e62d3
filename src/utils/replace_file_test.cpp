#include "src/utils/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorq::utils {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public testing::Test {
 protected:
  ReplaceFileTest() : dir_(fs::temp_directory_path() / ("replace_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~ReplaceFileTest() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the directory: no temporary file may be left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(ReplaceFileTest, ReplacesTheWholeFileWithItsMode) {
  const fs::path path = dir_ / "status.json";
  ASSERT_EQ(ReplaceFile(path, "first and longer\n", 0644), Error());
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  const mode_t umask = ::umask(077);  // the mode is the one given, whatever the umask
  ASSERT_EQ(ReplaceFile(path, "second\n", 0644), Error());
  ::umask(umask);
  EXPECT_EQ(Read(path), "second\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_NE(st.st_ino, first.st_ino);  // a new file took the old one's place: readers never saw it change
  EXPECT_EQ(Names(), std::vector<std::string>{"status.json"});
}

// Whoever may write the directory (the exporter's user, for the metrics) cannot send the
// agent's bytes elsewhere through a link at the name.
TEST_F(ReplaceFileTest, ALinkAtTheNameIsReplacedNotFollowed) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, dir_ / "vorq.prom");
  ASSERT_EQ(ReplaceFile(dir_ / "vorq.prom", "metrics\n", 0644), Error());
  EXPECT_EQ(Read(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dir_ / "vorq.prom"));
  EXPECT_EQ(Read(dir_ / "vorq.prom"), "metrics\n");
}

TEST_F(ReplaceFileTest, FailuresSayWhatAndLeaveNothingBehind) {
  EXPECT_EQ(ReplaceFile(dir_ / "missing" / "status.json", "x", 0644),
            Error("open " + (dir_ / "missing").string() + ": No such file or directory"));
  fs::create_directories(dir_ / "taken");
  const Error err = ReplaceFile(dir_ / "taken", "x", 0644);  // a directory holds the name
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("rename " + (dir_ / "taken").string() + ": ", 0), 0u) << err.message();
  EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace vorq::utils
