// What root must see before it runs from a home directory: the agent appends to its log,
// writes its PID and port files and trusts its store ("bl" decides what is removed), so
// any user who could write there could steer root.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vorq::config {

// Why `action` may not run from `home` for the effective user `euid`; empty when it may.
// Only root running the agent (run, the default, daemon and install) is checked: an empty
// home is refused, and so is a home, logs/, run/ or db/ that anyone but root could change
// (OwnerOnly) or that is reached through a symbolic link root does not own
// (OpenOwnerOnlyPath). The owners of their parents are not looked at. One that is missing,
// or only root's but no directory (a db that is a file), is left to the start-up.
std::string UnsafeHomeForRoot(const std::string& home, std::string_view action, uid_t euid);

// The checks themselves, against the user who must own the directories (root for real;
// tests pass their own user).
std::string UnsafeHome(const std::string& home, uid_t owner);

// A warning when the token file may be read by group or others; empty otherwise.
std::string ReadableTokenWarning(const std::string& token_path);

}  // namespace vorq::config
