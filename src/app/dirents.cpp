#include "src/app/dirents.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <semaphore>

#include "lib/base/error.h"
#include "lib/base/sys_error.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

std::counting_semaphore<kDirReadPermits>& Gate() {
  static std::counting_semaphore<kDirReadPermits> gate(kDirReadPermits);
  return gate;
}

class Permit {
 public:
  Permit() { Gate().acquire(); }
  ~Permit() { Gate().release(); }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
};

class KernelDirSystem final : public DirSystem {
 public:
  int Open(const std::string& dir, bool follow_link) override {
    return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  }
  ssize_t Read(int fd, void* buffer, size_t size) override { return ::getdents64(fd, buffer, size); }
  void Close(int fd) override { ::close(fd); }
};

// The record getdents64 fills, fixed by the kernel on every architecture:
// u64 inode, s64 offset, u16 record length, u8 type, then the name ending in a zero byte.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kTypeAt = 18;
constexpr size_t kNameAt = 19;

// Appends the entries of the open directory; on an error, those read until then stay.
Error ReadAll(DirSystem& system, int fd, const std::string& dir, std::vector<DirEntry>& entries) {
  alignas(8) char buffer[32 * 1024];
  for (;;) {
    const ssize_t filled = system.Read(fd, buffer, sizeof buffer);
    if (filled == 0) return {};
    if (filled < 0) return Error(SysErrorText("readdir", dir, errno));
    for (ssize_t at = 0; at < filled;) {
      const char* record = buffer + at;
      uint16_t length;
      std::memcpy(&length, record + kRecordLengthAt, sizeof length);
      at += length;
      const char* name = record + kNameAt;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      const EntryKind kind = KindOf(fd, name, static_cast<unsigned char>(record[kTypeAt]));
      if (kind.error == ENOENT) continue;  // removed since the listing was made
      if (kind.error) return Error(SysErrorText("lstat", dir + "/" + name, kind.error));
      entries.push_back(DirEntry{name, kind.is_dir});
    }
  }
}

}  // namespace

EntryKind KindOf(int dir_fd, const char* name, unsigned char listed_type) {
  if (listed_type != DT_UNKNOWN) return EntryKind{listed_type == DT_DIR, 0};
  struct stat status;
  if (::fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind{false, errno};
  return EntryKind{S_ISDIR(status.st_mode), 0};
}

std::vector<DirEntry> DirentsWith(DirSystem& system, const std::string& dir, bool follow_link) {
  const Permit permit;
  int fd = system.Open(dir, follow_link);
  if (fd < 0) {
    log::Errorf("读取目录: %+v", Error(SysErrorText("open", dir, errno)));
    fd = system.Open(dir, follow_link);
    if (fd < 0) return {};
  }
  std::vector<DirEntry> entries;
  if (Error err = ReadAll(system, fd, dir, entries)) log::Errorf("读取所有条目: %+v", err);
  system.Close(fd);
  return entries;
}

std::vector<DirEntry> dirents(const std::string& dir, bool follow_link) {
  static constinit KernelDirSystem kernel;  // stateless, so no guard and nothing to destroy
  return DirentsWith(kernel, dir, follow_link);
}

}  // namespace vorq::app
