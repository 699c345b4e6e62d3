#include "src/utils/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vorq::utils {
namespace {

namespace fs = std::filesystem;

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("utils_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(FileTest, FileReadLineRanges) {
  const std::string abc = Write("abc", "a\nb\nc");
  const std::string crlf = Write("crlf", "first\r\nsecond\r\n");
  const std::string empty = Write("empty", "");
  struct Case {
    std::string path;
    int64_t first, last;
    std::string want;
  } cases[] = {
      {abc, 0, 1, "a"},
      {abc, 2, 3, "bc"},
      {abc, 0, -1, "abc"},
      {abc, -1, 0, "abc"},
      {abc, 3, 2, ""},
      {crlf, 0, 1, "first"},
      {crlf, 1, 2, "firstsecond"},
      {empty, 0, 1, ""},
      {(dir_ / "missing").string(), 0, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileReadLine(c.path, c.first, c.last), c.want) << c.path << " " << c.first;
}

TEST_F(FileTest, FileReadLineStopsAtAnOverlongLine) {
  const std::string fits(65535, 'x');      // with its line feed exactly 64 KiB
  const std::string too_long(65536, 'y');  // one byte more
  EXPECT_EQ(FileReadLine(Write("fits", "a\n" + fits + "\nb\n"), -1, -1), "a" + fits + "b");
  EXPECT_EQ(FileReadLine(Write("long", "a\n" + too_long + "\nb\n"), -1, -1), "a");
}

TEST_F(FileTest, FileWriteReplacesContentAndMode) {
  const std::string path = Write("port", "old content that is longer");
  // open applies its mode only to files it creates, so this existing file reaches 0664 only
  // through the fchmod.
  chmod(path.c_str(), 0600);
  ASSERT_FALSE(FileWrite(path, "50007"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  const auto bytes = FileReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "50007");

  // open makes no parent directories, so it fails here, and the message has to name the path.
  const Error err = FileWrite((dir_ / "no/such/dir").string(), "x");
  EXPECT_TRUE(err);
  EXPECT_NE(err.message().find("no/such/dir"), std::string::npos);
}

// A link planted where the agent keeps a file is neither followed nor changed, and a
// pipe there is not waited on.
TEST_F(FileTest, LinksAndPipesAreNotFollowed) {
  const std::string target = Write("target", "secret\n");
  // Differs from the 0664 that FileWrite sets, so a mode change made through the link would show
  // in the last check.
  chmod(target.c_str(), 0600);
  const std::string link = (dir_ / "link").string();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

  EXPECT_TRUE(FileWrite(link, "50007"));
  EXPECT_TRUE(FileReadBytes(link).empty());
  // O_NONBLOCK lets the open return although the pipe has no writer, and the regular file check
  // then turns it away. Without the flag this call would hang.
  EXPECT_TRUE(FileReadBytes(pipe).empty());
  testing::internal::CaptureStdout();
  EXPECT_EQ(FileReadLine(link, 0, 1), "");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("FileReadLine open " + link), std::string::npos);

  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileTest, FileReadBytesReadsWholeFilesInPieces) {
  // With a 1024-byte buffer this takes four full reads and one of 904 bytes. The content runs
  // through all 256 byte values, zero and line feed included.
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const auto bytes = FileReadBytes(Write("big", big));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
  EXPECT_TRUE(FileReadBytes((dir_ / "missing").string()).empty());
}

TEST_F(FileTest, PathExistsFollowsLinks) {
  const std::string file = Write("f", "x");
  const std::string broken = (dir_ / "broken").string();
  // The link itself is there but its target is not, and the answer is about the target.
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), broken.c_str()), 0);
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(PathExists(broken));
  EXPECT_FALSE(PathExists((dir_ / "missing").string()));
}

TEST_F(FileTest, CreateDirMakesOneLevelAndSaysWhatItDid) {
  const std::string missing_parent = (dir_ / "a" / "b").string();
  testing::internal::CaptureStdout();
  CreateDir((dir_ / "one").string());
  // The directory now exists, which gives the second of the three expected messages.
  CreateDir((dir_ / "one").string());
  CreateDir(missing_parent);  // no parents are made
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "创建成功!\n文件夹已存在！\n创建目录异常 -> mkdir " + missing_parent + ": No such file or directory\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "one"));
  EXPECT_FALSE(fs::exists(dir_ / "a"));
}

// The messages reach the descriptor at once, between the lines written straight to it
// (as the logger does), even while the stdio stream buffers whole blocks.
TEST_F(FileTest, MessagesAreNotHeldInABuffer) {
  const std::string out = (dir_ / "stdout").string();
  std::fflush(stdout);
  // Keeps the real standard output open under another number, so it can be put back at the end.
  const int saved = dup(STDOUT_FILENO);
  const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  close(file);
  // The stream keeps using this block after setvbuf returns, so it must not live on the stack.
  // With full buffering, text sent through stdio would stay here and be missing from the file when
  // it is read.
  static char block[BUFSIZ];
  setvbuf(stdout, block, _IOFBF, sizeof block);

  ASSERT_EQ(write(STDOUT_FILENO, "before\n", 7), 7);
  CreateDir((dir_ / "made").string());
  const std::string plain = Write("plain", "x");
  FileReadLine(plain, 0, 1);  // readable: no message
  ASSERT_EQ(symlink(plain.c_str(), (dir_ / "link").c_str()), 0);
  FileReadLine((dir_ / "link").string(), 0, 1);
  ASSERT_EQ(write(STDOUT_FILENO, "after\n", 6), 6);
  std::ifstream in(out);
  const std::string seen(std::istreambuf_iterator<char>(in), {});

  // Done only after the file was read, so held-back text cannot slip into `seen`. It also empties
  // the block before the real output returns.
  std::fflush(stdout);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(seen, "before\n创建成功!\nFileReadLine open " + (dir_ / "link").string() +
                      ": Too many levels of symbolic links\nafter\n");
}

}  // namespace
}  // namespace vorq::utils
