// Hashing and copying content on real files, sparse ones included: the holes must be
// hashed as zeros and neither read nor written.
#include "src/app/quarantine/quarantine_content.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "src/app/removal/unique_fd.h"
#include "testkit/agent/sha256.h"
#include "testkit/agent/temp_tree.h"

namespace vorq::app {
namespace {

using ::testing::HasSubstr;

constexpr uint64_t kBlock = 4096;  // what ext4 and tmpfs allocate at a time

// A file of `length` bytes holding `pieces` (offset, text) and holes between them.
UniqueFd MakeFile(const std::string& path, uint64_t length, const std::vector<std::pair<uint64_t, std::string>>& pieces,
                  std::string& content) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  EXPECT_TRUE(fd) << path;
  content.assign(length, '\0');
  for (const auto& [offset, text] : pieces) {
    EXPECT_EQ(::pwrite(fd.get(), text.data(), text.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(text.size()));
    content.replace(offset, text.size(), text);
  }
  EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(length)), 0);
  return fd;
}

uint64_t Space(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return static_cast<uint64_t>(status.st_blocks) * 512;
}

std::string Read(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  std::string text(static_cast<size_t>(status.st_size), '\0');
  EXPECT_EQ(::pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  return text;
}

// The digest a manifest line records, in the form sha256sum prints it.
TEST(QuarantineContent, HashIsSha256InLowercaseHexadecimal) {
  testkit::TempTree tree;
  std::string content;
  const UniqueFd fd = MakeFile(tree.root() + "/hello", 5, {{0, "hello"}}, content);
  std::string hashed;
  ASSERT_FALSE(CopyContent(fd.get(), 5, -1, "hello", hashed));
  EXPECT_EQ(hashed, "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
}

TEST(QuarantineContent, SparseFilesAreHashedWholeAndCopiedSparsely) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  const struct Case {
    const char* what;
    uint64_t length;
    std::vector<std::pair<uint64_t, std::string>> pieces;
    uint64_t limit;  // what the caller measured; the file may have grown past it
    uint64_t data;   // bytes of data a copy writes
  } cases[] = {
      {"dense", 100000, {{0, std::string(100000, 'a')}}, 100000, 100000},
      {"a hole between two blocks",
       2 * kMiB,
       {{0, std::string(kBlock, 'x')}, {kMiB, std::string(kBlock, 'y')}},
       2 * kMiB,
       2 * kBlock},
      {"a hole at the end", 16 * kMiB, {{0, std::string(kBlock, 'x')}}, 16 * kMiB, kBlock},
      {"nothing but a hole", 16 * kMiB, {}, 16 * kMiB, 0},
      {"grown past what was measured", 3 * kBlock, {{0, std::string(3 * kBlock, 'z')}}, 2 * kBlock, 2 * kBlock},
      {"empty", 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempTree tree;
    std::string content;
    const UniqueFd from = MakeFile(tree.root() + "/from", c.length, c.pieces, content);
    content.resize(c.limit);
    EXPECT_EQ(DataBytes(from.get(), c.limit), c.data);

    std::string hashed;
    ASSERT_FALSE(CopyContent(from.get(), c.limit, -1, "from", hashed));
    EXPECT_EQ(hashed, testkit::Sha256Hex(content));

    const UniqueFd to(::open((tree.root() + "/to").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    std::string copied;
    ASSERT_FALSE(CopyContent(from.get(), c.limit, to.get(), "from", copied));
    EXPECT_EQ(copied, hashed);
    EXPECT_EQ(Read(to.get()), content);
    EXPECT_EQ(Space(to.get()), (c.data + kBlock - 1) / kBlock * kBlock);

    // A file filled in as it was copied holds more data than the cap was asked for.
    if (c.data > 0) {
      const UniqueFd short_of(::open((tree.root() + "/budget").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      const Error err = CopyContent(from.get(), c.limit, short_of.get(), "from", copied, c.data - 1);
      EXPECT_THAT(err.message(), HasSubstr("was filled in as it was copied"));
    }
  }
}

}  // namespace
}  // namespace vorq::app
