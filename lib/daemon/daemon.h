// Background re-launch: starts a copy of the program as a child in a new session,
// detached from the caller's terminal, and normally ends the caller.
//
// Each call of Background counts up a process-wide launch counter and hands the count
// to the child in XW_DAEMON_IDX. A re-launched child that calls Background again sees
// that its generation has reached the count and launches nothing: it already is the
// background copy.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace vorq::daemon {

inline constexpr char kIndexVariable[] = "XW_DAEMON_IDX";

// A started child. Nobody waits for it here: a caller that lives on reaps it.
struct Process {
  pid_t Pid = 0;
};

// The attributes a child is started with.
struct SysProcAttr {
  bool Setsid = false;  // a session of its own, without a controlling terminal
};

// The attributes of a background child: a new session.
SysProcAttr NewSysProcAttr();

// A started child, or why none was started. Both empty when no launch was needed.
struct Started {
  std::optional<Process> child;
  Error err;
};

// Launches args[0] with `args` (default: this process's own arguments) and `env` plus
// XW_DAEMON_IDX=<count> (default: the current environment), in a new session, its
// standard input on the null device and its output appended to `log_file` (the null
// device when empty). Prints the outcome on the console. With `exit` set, a successful
// launch ends this process with status 0.
Started Background(const std::string& log_file, bool exit, std::optional<std::vector<std::string>> args = std::nullopt,
                   std::optional<std::vector<std::string>> env = std::nullopt);

// Starts args[0] as a child without waiting for it. `args` is the child's whole
// argument list (args[0] its argument zero); of several `env` entries with one name the
// last one counts. Standard input is the null device; output and errors go to
// `log_file`, opened for appending and created with mode 0666, or to the null device.
Started startProc(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& log_file);

}  // namespace vorq::daemon
