// What the service layer needs from the machine it runs on. The real machine is
// SystemHost(); tests hand in a temporary root and a runner that only records.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/svcman/command_runner.h"

namespace vorq::svcman {

struct Host {
  // The file-system root: markers, tools and service files are looked for under it.
  std::string root = "/";
  std::shared_ptr<CommandRunner> runner;
  // The running program, written into the service files.
  std::string executable;
  // False when a service manager started us: the service logger then uses the system log.
  bool interactive = true;
  // Blocks until SIGINT or SIGTERM arrives and returns the signal.
  std::function<int()> wait_for_signal;
};

Host SystemHost();

// The path of the running program as the kernel reports it; empty when it cannot.
std::string RunningExecutable();

// Whether a person rather than a service manager started this process. Managers give
// their services no terminal on standard input and either adopt them (parent 1) or
// mark their environment (systemd INVOCATION_ID, Upstart UPSTART_JOB, OpenRC
// RC_SVCNAME). A marker alone is not enough: terminals of a desktop session inherit it.
bool Interactive(bool stdin_is_terminal, pid_t parent, const std::function<const char*(const char*)>& getenv);

// `path` (absolute, as on the machine) under the host's root.
std::string HostPath(const Host& host, std::string_view path);

// The first of /usr/sbin, /usr/bin, /sbin, /bin under the root that holds `name`,
// as a path under the root; empty when none does.
std::string FindTool(const Host& host, std::string_view name);

// Runs the tool `name` (found with FindTool) with `args`.
Error RunTool(const Host& host, std::string_view name, std::vector<std::string> args);
// The same, with what the tool said.
CommandResult AskTool(const Host& host, std::string_view name, std::vector<std::string> args);

}  // namespace vorq::svcman
