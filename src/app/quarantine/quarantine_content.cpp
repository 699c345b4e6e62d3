#include "src/app/quarantine/quarantine_content.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "lib/base/sys_error.h"

namespace vorq::app {
namespace {

Error WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", "quarantine copy", errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Error();
}

std::string Hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

Error CopyContent(int from, uint64_t size, int to, const std::string& what, std::string& sha256) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return Error("SHA-256 unavailable");
  char buffer[64 * 1024];
  for (uint64_t done = 0; done < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, size - done));
    const ssize_t n = ::pread(from, buffer, want, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("read", what, errno);
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(n));
    if (to >= 0) {
      if (Error err = WriteAll(to, buffer, static_cast<size_t>(n))) return err;
    }
    done += static_cast<uint64_t>(n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  sha256 = Hex(digest, length);
  return Error();
}

}  // namespace vorq::app
