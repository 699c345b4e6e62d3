#include "src/utils/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "lib/base/sys_error.h"

namespace vorq::utils {
namespace {

// Closes a descriptor when the scope ends.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

Error WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("write", path, errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

// A name no one else picks: six random digits after the file's own name.
std::string TemporaryName(const std::string& name) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return "." + name + ".tmp-" + std::to_string(std::uniform_int_distribution<int>(100000, 999999)(generator));
}

}  // namespace

Error ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const size_t slash = path.rfind('/');
  const std::string dir_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Error(path + ": names a directory, not a file");

  const Fd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return SysError("open", dir_path, errno);

  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 10; ++tries) {
    temp = TemporaryName(name);
    fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return SysError("create", dir_path + "/" + temp, errno);
  }
  if (fd < 0) return SysError("create", dir_path + "/" + temp, EEXIST);
  Fd file(fd);
  const std::string temp_path = dir_path + "/" + temp;

  Error err = WriteAll(file.get(), bytes, temp_path);
  if (!err && ::fchmod(file.get(), mode) != 0) err = SysError("chmod", temp_path, errno);
  if (!err && ::fsync(file.get()) != 0) err = SysError("fsync", temp_path, errno);
  if (!err && ::close(file.release()) != 0) err = SysError("close", temp_path, errno);
  if (!err && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) err = SysError("rename", path, errno);
  if (err) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return err;
  }
  // The rename itself survives a power cut only once the directory is on disk.
  ::fsync(dir.get());
  return Error();
}

}  // namespace vorq::utils
