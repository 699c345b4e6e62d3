#include "src/app/quarantine/quarantine_content.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"

namespace vorq::app {
namespace {

constexpr size_t kChunk = 64 * 1024;

Error WriteAll(int fd, const char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", "quarantine copy", errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return Error();
}

// Where the file ends now, but no further than `size`.
uint64_t EndOf(int fd, uint64_t size) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || status.st_size < 0) return size;
  return std::min(size, static_cast<uint64_t>(status.st_size));
}

// The first stretch of data at or after `offset` and before `end`, as [start, stop);
// start is `end` when only a hole is left.
struct Extent {
  uint64_t start;
  uint64_t stop;
};
Extent NextData(int fd, uint64_t offset, uint64_t end) {
  const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) return errno == ENXIO ? Extent{end, end} : Extent{offset, end};
  if (static_cast<uint64_t>(data) >= end) return {end, end};
  const off_t hole = ::lseek(fd, data, SEEK_HOLE);
  if (hole <= data) return {static_cast<uint64_t>(data), end};
  return {static_cast<uint64_t>(data), std::min(end, static_cast<uint64_t>(hole))};
}

}  // namespace

uint64_t DataBytes(int fd, uint64_t size) {
  const uint64_t end = EndOf(fd, size);
  uint64_t total = 0;
  for (uint64_t offset = 0; offset < end;) {
    const Extent data = NextData(fd, offset, end);
    total += data.stop - data.start;
    offset = data.stop;
  }
  return total;
}

Error CopyContent(int from, uint64_t size, int to, const std::string& what, std::string& sha256, uint64_t budget) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return Error("SHA-256 unavailable");
  static const char kZeros[kChunk] = {};
  char buffer[kChunk];
  const uint64_t end = EndOf(from, size);
  uint64_t done = 0;  // hashed, holes included
  uint64_t written = 0;
  bool cut = false;  // shorter than it was measured
  while (done < end && !cut) {
    const Extent data = NextData(from, done, end);
    for (; done < data.start; done += std::min<uint64_t>(kChunk, data.start - done)) {
      EVP_DigestUpdate(context.get(), kZeros, static_cast<size_t>(std::min<uint64_t>(kChunk, data.start - done)));
    }
    while (done < data.stop) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, data.stop - done));
      const ssize_t n = ::pread(from, buffer, want, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return SysError("read", what, errno);
      }
      if (n == 0) {
        cut = true;
        break;
      }
      EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(n));
      if (to >= 0) {
        written += static_cast<uint64_t>(n);
        if (written > budget) {
          return Error(format::Sprintf(
              "%q was filled in as it was copied: it holds more than the %d bytes of data counted", what, budget));
        }
        if (Error err = WriteAll(to, buffer, static_cast<size_t>(n), done)) return err;
      }
      done += static_cast<uint64_t>(n);
    }
  }
  // The copy's length, holes at its end included.
  if (to >= 0 && ::ftruncate(to, static_cast<off_t>(done)) != 0) return SysError("truncate", "quarantine copy", errno);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  sha256 = format::Hex(std::string_view(reinterpret_cast<const char*>(digest), length));
  return Error();
}

}  // namespace vorq::app
