#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/utils/file.h"

namespace vorq::utils {
namespace {

namespace fs = std::filesystem;

// Byte i of a test log is a function of i, so any kept slice can be checked for its origin.
char ByteAt(size_t i) { return static_cast<char>('a' + (i * 31 + i / 251) % 26); }

TEST(FileMax, KeepsTheNewestPart) {
  const fs::path path = fs::path(testing::TempDir()) / ("cap_" + std::to_string(getpid()) + ".log");
  struct Case {
    size_t size;
    size_t kept_from;  // offset of the first byte that survives; size means nothing survives
  } cases[] = {
      {0, 0},
      {524288, 0},                   // at the threshold: untouched
      {524289, 524289},              // just above: emptied
      {2097152, 2097152},            // exactly 2 MiB: emptied
      {2097153, 2097152},            // one byte survives
      {3000000, 2097152},            // the last 902,848 bytes
      {4194304, 2097152},            // exactly 4 MiB: the second half
      {5000000, 5000000 - 2097152},  // above 4 MiB: the newest 2 MiB
  };
  for (const auto& c : cases) {
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) content[i] = ByteAt(i);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    EXPECT_FALSE(FileMax(path.string())) << c.size;
    const size_t from = c.size <= 524288 ? 0 : c.kept_from;
    std::ifstream in(path, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), c.size - from) << c.size;
    EXPECT_TRUE(got == content.substr(from)) << c.size;
  }
  fs::remove(path);
}

// The cut a log writer makes: the newest 2 MiB, from the first whole line in them.
TEST(KeepNewestLines, KeepsWholeNewestLines) {
  constexpr size_t kKeep = 2097152;
  const fs::path path = fs::path(testing::TempDir()) / ("lines_" + std::to_string(getpid()) + ".log");
  struct Case {
    const char* name;
    std::string content;
    size_t kept_from;
  } cases[] = {
      {"small file untouched", "a\nb\n", 0},
      {"cut inside a line", std::string(kKeep + 10, 'x') + "\n" + "tail\n", kKeep + 11},
      {"cut right after a line end", std::string(9, 'x') + "\n" + std::string(kKeep - 1, 'y') + "\n", 10},
      {"no line end in the newest part", "a\n" + std::string(kKeep + 5, 'z'), kKeep + 7},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(KeepNewestLines(fd)) << c.name;
    ASSERT_EQ(::write(fd, "next\n", 5), 5);  // the writer appends after the kept part
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == c.content.substr(c.kept_from) + "next\n") << c.name << " kept " << got.size();
  }
  fs::remove(path);
}

TEST(FileMax, MissingFileIsAnError) {
  const Error err = FileMax("/nonexistent/vorq.log");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("LogFileManager", 0), 0u);
}

}  // namespace
}  // namespace vorq::utils
