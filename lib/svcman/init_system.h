// What differs from one service manager to the next: the service file, where it goes,
// and the tool calls that register, unregister, start and stop it. One implementation
// per manager (systemd.cpp, sysv.cpp, upstart.cpp, openrc.cpp); the common steps live
// in managed_service.cpp.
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
};

std::unique_ptr<InitSystem> NewSystemd();
std::unique_ptr<InitSystem> NewSysV();
std::unique_ptr<InitSystem> NewUpstart();
std::unique_ptr<InitSystem> NewOpenRC();

// Writes `init`'s service file for host.executable under host.root, as installing does,
// without registering it. Refuses to replace an existing file.
Error WriteServiceFile(const InitSystem& init, const Config& config, const Host& host);

// The manager in charge under host.root: systemd when /run/systemd/system is a
// directory, Upstart when /sbin/initctl says it is Upstart's, OpenRC when
// /sbin/openrc-run or /sbin/openrc exists, SysV init otherwise.
std::unique_ptr<InitSystem> Detect(const Host& host);

}  // namespace vorq::svcman
