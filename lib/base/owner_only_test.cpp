#include "lib/base/owner_only.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testkit/base/temp_dir.h"

namespace vorq {
namespace {

namespace fs = std::filesystem;

constexpr EntryKind kDir = EntryKind::kDirectory;
constexpr EntryKind kFile = EntryKind::kRegularFile;
constexpr EntryKind kAny = EntryKind::kAny;

std::string Who(uid_t uid) { return uid == 0 ? "root" : "user " + std::to_string(uid); }

// What opening `path` under `rule` gave: "open", "missing" or the error's text.
std::string Outcome(const std::string& path, const OwnerOnly& rule, bool walk) {
  Error error;
  const int fd = walk ? OpenOwnerOnlyPath(path, rule, error) : OpenOwnerOnly(AT_FDCWD, path, rule, error);
  if (fd < 0) return error ? error.message() : "missing";
  ::close(fd);
  return error ? "open with an error" : "open";
}

TEST(OwnerOnly, KindOwnerAndModeOfTheEntryOpened) {
  const uid_t me = ::geteuid();
  testkit::TempDir root;
  const std::string entry = root / "e";
  const struct {
    const char* what;
    std::function<void()> make;  // makes `entry`
    OwnerOnly rule;
    std::string outcome;
  } cases[] = {
      {"a directory of its owner", [&] { fs::create_directory(entry); }, {kDir, me}, "open"},
      {"a file of its owner", [&] { std::ofstream(entry) << "x"; }, {kFile, me}, "open"},
      {"a file for a directory", [&] { std::ofstream(entry) << "x"; }, {kDir, me}, "not a directory"},
      {"a directory for a file", [&] { fs::create_directory(entry); }, {kFile, me}, "not a regular file"},
      // Opened without waiting for a writer, then refused.
      {"a FIFO for a file", [&] { ::mkfifo(entry.c_str(), 0600); }, {kFile, me}, "not a regular file"},
      {"a FIFO for any kind", [&] { ::mkfifo(entry.c_str(), 0600); }, {kAny, me}, "open"},
      {"writable by its group",
       [&] {
         fs::create_directory(entry);
         ::chmod(entry.c_str(), 0770);
       },
       {kDir, me},
       "writable by group or others"},
      {"writable by others",
       [&] {
         std::ofstream(entry) << "x";
         ::chmod(entry.c_str(), 0602);
       },
       {kFile, me},
       "writable by group or others"},
      {"another user's",
       [&] { fs::create_directory(entry); },
       {kDir, me + 1},
       "owned by " + Who(me) + ", not " + Who(me + 1)},
      {"anyone's, when the rule names no owner",
       [&] {
         std::ofstream(entry) << "x";
         ::chmod(entry.c_str(), 0666);
       },
       {kFile, std::nullopt},
       "open"},
      {"missing, allowed", [] {}, {kFile, me, true}, "missing"},
      {"missing", [] {}, {kFile, me}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    fs::remove_all(entry);
    c.make();
    // The walk judges the entry it reaches the same way.
    EXPECT_EQ(Outcome(entry, c.rule, false), c.outcome) << c.what;
    EXPECT_EQ(Outcome(entry, c.rule, true), c.outcome) << c.what << ", walked";
  }
}

// OpenOwnerOnly takes a link at the last name for an entry of the wrong kind; the walk
// follows it, and every link on the way, when root or the owner made it.
TEST(OwnerOnly, LinksAreFollowedOnlyOnTheWalkAndOnlyWhenTheOwnerOrRootMadeThem) {
  const uid_t me = ::geteuid();
  testkit::TempDir root;
  fs::create_directories(root / "real/dir");
  std::ofstream(root / "real/dir/file") << "x";
  fs::create_directory_symlink("real/dir", root / "dir");     // relative, at the start
  fs::create_symlink("../dir/./file", root / "real/dir/up");  // with ".." and "." in it
  fs::create_symlink(root / "dir/up", root / "file");         // absolute, to a link
  fs::create_symlink(root / "loop", root / "loop");
  const OwnerOnly file{kFile, me};

  EXPECT_EQ(Outcome(root / "file", file, false), "not a regular file");
  EXPECT_EQ(Outcome(root / "dir", {kDir, me}, false), "not a directory");
  EXPECT_EQ(Outcome(root / "file", file, true), "open");
  EXPECT_EQ(Outcome(root / "dir/up", file, true), "open");
  EXPECT_EQ(Outcome(root / "dir", {kDir, me}, true), "open");
  EXPECT_EQ(Outcome(root / "loop", file, true), "Too many levels of symbolic links");
  EXPECT_EQ(Outcome(root / "none/file", {kFile, me, true}, true), "missing");  // a directory on the way
  EXPECT_EQ(Outcome(root / "dir/none", {kFile, me, true}, true), "missing");

  // Relative to the working directory, as a path given on the command line is.
  const std::string cwd = fs::current_path();
  ASSERT_EQ(::chdir(root.path().c_str()), 0);
  EXPECT_EQ(Outcome("file", file, true), "open");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);

  if (me != 0) GTEST_SKIP() << "a link of another user takes root to make";
  ASSERT_EQ(::lchown((root / "dir").c_str(), 1, 1), 0);
  EXPECT_EQ(Outcome(root / "file", file, true), "reached through a link owned by user 1");
  EXPECT_EQ(Outcome(root / "file", {kFile, 1}, true), "owned by root, not user 1");  // its owner's link
  EXPECT_EQ(Outcome(root / "file", {kFile, std::nullopt}, true), "open");
}

}  // namespace
}  // namespace vorq
