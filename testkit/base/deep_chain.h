// A chain of directories far deeper than any text path reaches, made and removed through
// descriptors, for the tests of deep trees.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vorq::testkit {

// The directory `name` in `at`, holding a directory `name`, and so on, `levels` deep;
// removed when the object goes: the next level is moved up next to the first and the
// emptied one removed, level after level.
class DeepChain {
 public:
  DeepChain(int at, const char* name, int levels) : at_(at), name_(name) {
    int fd = ::dup(at);
    for (int level = 0; level < levels && fd >= 0; ++level) {
      EXPECT_EQ(::mkdirat(fd, name, 0755), 0) << level;
      const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      fd = child;
    }
    bottom_ = fd;
  }
  ~DeepChain() {
    if (bottom_ >= 0) ::close(bottom_);
    std::string top = name_;
    for (int moved = 0;; ++moved) {
      const int fd = ::openat(at_, top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return;
      for (const std::string& file : files_) ::unlinkat(fd, file.c_str(), 0);
      const std::string next = "up" + std::to_string(moved);
      const bool more = ::renameat(fd, name_.c_str(), at_, next.c_str()) == 0;
      ::close(fd);
      ::unlinkat(at_, top.c_str(), AT_REMOVEDIR);
      if (!more) return;
      top = next;
    }
  }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  // Makes the file `name` in the deepest directory and gives its status.
  struct stat MakeAtBottom(const std::string& file) {
    files_.push_back(file);
    const int fd = ::openat(bottom_, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    ::close(fd);
    return status;
  }
  bool HasAtBottom(const std::string& file) const {
    struct stat status;
    return ::fstatat(bottom_, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  }

 private:
  int at_;
  std::string name_;
  int bottom_ = -1;
  std::vector<std::string> files_;
};

}  // namespace vorq::testkit
