/*
 * Probes for each manager's marker under the host's root; the first match wins and SysV is the
 * fallback. Only the Upstart probe may run a command.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "lib/svcman/init_system.h"

namespace vorq::svcman {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// initctl also comes with other managers' compatibility packages: ask it whose it is.
bool IsUpstart(const Host& host) {
  const std::string initctl = HostPath(host, "/sbin/initctl");
  if (::access(initctl.c_str(), X_OK) != 0) return false;
  CommandResult version = host.runner->Run({initctl, "--version"});
  return !version.err && version.output.find("upstart") != std::string::npos;
}

}  // namespace

std::unique_ptr<InitSystem> Detect(const Host& host) {
  // The order decides when several markers exist: with /run/systemd/system present, initctl is not
  // even asked.
  if (IsDirectory(HostPath(host, "/run/systemd/system"))) return NewSystemd();
  if (IsUpstart(host)) return NewUpstart();
  if (Exists(HostPath(host, "/sbin/openrc-run")) || Exists(HostPath(host, "/sbin/openrc"))) return NewOpenRC();
  return NewSysV();
}

}  // namespace vorq::svcman
