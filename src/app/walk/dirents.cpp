#include "src/app/walk/dirents.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <semaphore>

#include "lib/base/error.h"
#include "lib/base/openat2.h"
#include "lib/base/sys_error.h"
#include "src/app/walk/entry_id.h"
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

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

class KernelDirSystem final : public DirSystem {
 public:
  int Open(int at, const std::string& name, bool follow_link) override {
    return ::openat(at, name.c_str(), kListFlags | (follow_link ? 0 : O_NOFOLLOW));
  }
  int OpenOnSameMount(int at, const std::string& name, bool& unchecked) override {
    return app::OpenOnSameMount(at, name.c_str(), unchecked);
  }
  ssize_t Read(int fd, void* buffer, size_t size) override { return ::getdents64(fd, buffer, size); }
  void Close(int fd) override { ::close(fd); }
};

KernelDirSystem& Kernel() {
  static constinit KernelDirSystem kernel;  // stateless, so no guard and nothing to destroy
  return kernel;
}

// The record getdents64 fills, fixed by the kernel on every architecture:
// u64 inode, s64 offset, u16 record length, u8 type, then the name ending in a zero byte.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kTypeAt = 18;
constexpr size_t kNameAt = 19;
// The longest record: a name of NAME_MAX bytes and its zero, rounded up to 8 bytes.
constexpr size_t kLongestRecord = (kNameAt + NAME_MAX + 1 + 7) / 8 * 8;

uint16_t RecordLength(const char* record) {
  uint16_t length;
  std::memcpy(&length, record + kRecordLengthAt, sizeof length);
  return length;
}

struct ReadError {
  Error error;
  int errnum = 0;  // 0: the listing is complete
};

// Runs `attempt`, which gives an errno (0: success), a second time when the first failure
// was for lack of resources, logging that failure as `what` names it.
template <class Attempt, class What>
int WithSecondChance(Attempt&& attempt, What&& what) {
  const int first = attempt();
  if (!IsExhaustion(first)) return first;
  log::Errorf("读取所有条目: %+v", Error(what(first)));
  return attempt();
}

// Appends the entries of the open directory; on an error, those read until then stay.
ReadError ReadAll(DirSystem& system, int fd, const std::string& path, ListMode mode, Listing& listing) {
  alignas(8) char buffer[32 * 1024];
  for (;;) {
    ssize_t filled = 0;
    const auto read = [&] {
      filled = system.Read(fd, buffer, sizeof buffer);
      return filled < 0 ? errno : 0;
    };
    const auto read_error = [&](int errnum) { return SysErrorText("readdir", path, errnum); };
    if (const int errnum = WithSecondChance(read, read_error)) return ReadError{Error(read_error(errnum)), errnum};
    if (filled == 0) return {};
    size_t records = 0;
    for (ssize_t at = 0; at < filled; ++records) at += RecordLength(buffer + at);
    listing.entries.reserve(listing.entries.size() + records);
    for (ssize_t at = 0; at < filled;) {
      const char* record = buffer + at;
      at += RecordLength(record);
      const char* name = record + kNameAt;
      uint64_t ino;
      std::memcpy(&ino, record, sizeof ino);
      if (std::strcmp(name, ".") == 0) listing.self_ino = static_cast<ino_t>(ino);
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      EntryKind kind;
      const auto status = [&] {
        kind = KindOf(fd, name, static_cast<unsigned char>(record[kTypeAt]));
        return kind.error == ENOENT ? 0 : kind.error;
      };
      const auto status_error = [&](int errnum) { return SysErrorText("lstat", path + "/" + name, errnum); };
      if (const int errnum = WithSecondChance(status, status_error)) {
        return ReadError{Error(status_error(errnum)), errnum};
      }
      if (kind.error == ENOENT) continue;  // removed since the listing was made
      listing.entries.push_back(DirEntry{name, kind.is_dir, static_cast<ino_t>(ino)});
    }
    if (mode.short_read_ends && (mode.self_ino == 0 || mode.self_ino == listing.self_ino) &&
        sizeof buffer - static_cast<size_t>(filled) >= kLongestRecord) {
      return {};
    }
  }
}

// ListDir without the permit.
Listing ListHeld(DirSystem& system, int at, const std::string& name, const std::string& path, ListMode mode) {
  Listing listing;
  const auto open = [&] {
    if (!mode.same_mount) return system.Open(at, name, mode.follow_link);
    const int fd = system.OpenOnSameMount(at, name, listing.crossing_unchecked);
    listing.crossed = fd < 0 && errno == EXDEV && !listing.crossing_unchecked;
    return fd;
  };
  listing.fd = open();
  if (listing.crossed) return listing;
  if (listing.fd < 0) {
    log::Errorf("读取目录: %+v", Error(SysErrorText("open", path, errno)));
    listing.fd = open();
    if (listing.crossed) return listing;
    if (listing.fd < 0) {
      if (IsExhaustion(errno)) listing.exhausted = errno;
      return listing;
    }
  }
  ReadError err = ReadAll(system, listing.fd, path, mode, listing);
  if (IsExhaustion(err.errnum)) {
    listing.exhausted = err.errnum;  // the caller names the cause
  } else if (err.errnum) {
    log::Errorf("读取所有条目: %+v", err.error);
  }
  return listing;
}

}  // namespace

int OpenOnSameMount(int at, const char* name, bool& unchecked) {
  // Once the kernel has refused openat2, every later call goes straight to openat.
  static std::atomic<bool> no_openat2{false};
  unchecked = no_openat2.load(std::memory_order_relaxed);
  if (!unchecked) {
    const int fd = Openat2(at, name, kListFlags | O_NOFOLLOW, RESOLVE_NO_XDEV);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    no_openat2.store(true, std::memory_order_relaxed);
    unchecked = true;
  }
  return ::openat(at, name, kListFlags | O_NOFOLLOW);
}

bool IsExhaustion(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS; }

EntryKind KindOf(int dir_fd, const char* name, unsigned char listed_type) {
  if (listed_type != DT_UNKNOWN) return EntryKind{listed_type == DT_DIR, 0};
  const EntryId id = EntryId::At(dir_fd, name);
  if (id.type == 0) return EntryKind{false, errno};
  return EntryKind{id.type == S_IFDIR, 0};
}

Listing ListDir(DirSystem& system, int at, const std::string& name, const std::string& path, ListMode mode) {
  const Permit permit;
  return ListHeld(system, at, name, path, mode);
}

Listing ListDir(int at, const std::string& name, const std::string& path, ListMode mode) {
  return ListDir(Kernel(), at, name, path, mode);
}

std::vector<DirEntry> DirentsWith(DirSystem& system, const std::string& dir, bool follow_link) {
  const Permit permit;
  Listing listing = ListHeld(system, AT_FDCWD, dir, dir, ListMode{.follow_link = follow_link});
  if (listing.fd >= 0) system.Close(listing.fd);
  return std::move(listing.entries);
}

std::vector<DirEntry> dirents(const std::string& dir, bool follow_link) {
  return DirentsWith(Kernel(), dir, follow_link);
}

}  // namespace vorq::app
