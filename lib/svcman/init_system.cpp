#include "lib/svcman/init_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"

namespace vorq::svcman {

Error WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return Error(format::Sprintf("%s already exists: uninstall the service first", path));
    return SysError("create", path, errno);
  }
  ::fchmod(fd, mode);  // whatever the umask took away
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error err = SysError("write", path, errno);
      ::close(fd);
      ::unlink(path.c_str());
      return err;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return SysError("close", path, errno);
  return {};
}

Error WriteServiceFile(const InitSystem& init, const Config& config, const Host& host) {
  if (host.executable.empty()) return Error("cannot tell the path of the running program");
  auto [text, err] = init.Render(config, host.executable);
  if (err) return err;
  return WriteNewFile(HostPath(host, init.FilePath(config)), text, init.FileMode());
}

std::string InitSystem::Describe(const Config& config) const {
  return format::Sprintf("the %s service %s", Title(), config.Name);
}

Outcome InitSystem::Install(const Config& config, const Host& host) const {
  if (Error written = WriteServiceFile(*this, config, host)) return {"", written};
  if (Error enabled = Enable(config, host)) return {"", enabled};
  return {format::Sprintf("installed %s: %s", Describe(config), FilePath(config)), {}};
}

Outcome InitSystem::Uninstall(const Config& config, const Host& host) const {
  const std::string path = HostPath(host, FilePath(config));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {"", Error(format::Sprintf("not installed: %s does not exist", path))};
    return {"", SysError("lstat", path, errno)};
  }
  Error first = Disable(config, host);
  if (::unlink(path.c_str()) != 0 && !first) first = SysError("remove", path, errno);
  Error forgot = Forget(config, host);
  if (Error err = first ? first : forgot) return {"", err};
  return {format::Sprintf("uninstalled %s: removed %s", Describe(config), FilePath(config)), {}};
}

}  // namespace vorq::svcman
