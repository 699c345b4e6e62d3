#include "src/config/trusted_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "lib/base/owner_only.h"

namespace vorq::config {
namespace {

Error SystemError(int error) { return Error(std::generic_category().message(error)); }

// Reads the open regular file `fd` into `bytes`, refusing one of more than `max_bytes`.
Error ReadAll(int fd, size_t max_bytes, std::string& bytes) {
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  struct stat st;
  if (::fstat(fd, &st) != 0) return SystemError(errno);
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return Error(too_large);
  bytes.clear();
  char buffer[4096];
  while (bytes.size() <= max_bytes) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return Error();
    if (got < 0 && errno != EINTR) return SystemError(errno);
    if (got > 0) bytes.append(buffer, static_cast<size_t>(got));
  }
  return Error(too_large);
}

}  // namespace

Error ReadTrustedFile(const std::string& path, uid_t euid, size_t max_bytes, std::string& bytes, bool* missing) {
  const OwnerOnly rule{.kind = EntryKind::kRegularFile,
                       .owner = euid == 0 ? std::optional<uid_t>(0) : std::nullopt,
                       .missing_allowed = missing != nullptr};
  Error error;
  const int fd = OpenOwnerOnlyPath(path, rule, error);
  if (missing) *missing = fd < 0 && !error;
  if (fd < 0) return error;
  error = ReadAll(fd, max_bytes, bytes);
  ::close(fd);
  return error;
}

}  // namespace vorq::config
