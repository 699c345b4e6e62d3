// What differs from one service manager to the next: the service file, where it goes,
// and the tool calls that register, unregister, start and stop it. One implementation
// per manager (systemd.cpp, sysv.cpp, upstart.cpp, openrc.cpp); the common steps of
// installing and uninstalling live in init_system.cpp.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/svcman/host.h"
#include "lib/svcman/manager.h"

namespace vorq::svcman {

struct TextResult {
  std::string text;
  Error err;
};

class InitSystem {
 public:
  virtual ~InitSystem() = default;

  // "systemd", "sysv", "upstart", "openrc".
  virtual std::string_view Name() const = 0;
  // As an administrator calls it: "systemd", "SysV init", "Upstart", "OpenRC".
  virtual std::string_view Title() const = 0;
  // Where the service file goes, as a path on the machine (the host's root not yet in front).
  virtual std::string FilePath(const Config& config) const = 0;
  virtual mode_t FileMode() const = 0;
  // The service file running `executable` with config.Arguments, every value quoted for
  // the file's own syntax; an error when the syntax cannot hold a value.
  virtual TextResult Render(const Config& config, const std::string& executable) const = 0;
  // Registers the freshly written file with the manager.
  virtual Error Enable(const Config& config, const Host& host) const = 0;
  // Unregisters the service while its file still exists ...
  virtual Error Disable(const Config& config, const Host& host) const = 0;
  // ... and tells the manager once the file is gone.
  virtual Error Forget(const Config& config, const Host& host) const = 0;
  // "start", "stop" or "restart" the installed service.
  virtual Error Control(const Config& config, const Host& host, std::string_view verb) const = 0;

  // Writes the service file (refusing to replace one) and registers it.
  virtual Outcome Install(const Config& config, const Host& host) const;
  // Unregisters the service and removes its file. Goes on past a failed step, so that a
  // half-installed service can still be removed; the first failure is returned.
  virtual Outcome Uninstall(const Config& config, const Host& host) const;

  // "the systemd service vorq", for the lines that say what was done.
  std::string Describe(const Config& config) const;
};

std::unique_ptr<InitSystem> NewSystemd();
std::unique_ptr<InitSystem> NewSysV();
std::unique_ptr<InitSystem> NewUpstart();
std::unique_ptr<InitSystem> NewOpenRC();

// Writes `init`'s service file for host.executable under host.root, as installing does,
// without registering it. Refuses to replace an existing file.
Error WriteServiceFile(const InitSystem& init, const Config& config, const Host& host);

// Writes `text` to `path` (under the host's root already), which must not exist yet: an
// existing file, or a link planted in its place, is left alone.
Error WriteNewFile(const std::string& path, const std::string& text, mode_t mode);

// The manager in charge under host.root: systemd when /run/systemd/system is a
// directory, Upstart when /sbin/initctl says it is Upstart's, OpenRC when
// /sbin/openrc-run or /sbin/openrc exists, SysV init otherwise.
std::unique_ptr<InitSystem> Detect(const Host& host);

}  // namespace vorq::svcman
