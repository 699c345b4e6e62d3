// Files whose content decides what root does (the settings file: what is removed and
// where findings go; the trusted roots: whom the agent believes) must be root's alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "lib/base/error.h"

namespace vorq::config {

// Why a file with the status `st` may not be trusted by a process whose effective user
// is `euid`; no error when it may. Only root is this careful: the file must be owned by
// root and writable by nobody else.
Error CheckTrusted(const struct stat& st, uid_t euid);

// The same for the regular file at `path`, which must exist (links are followed: it is
// what they lead to that is read).
Error CheckTrustedFile(const std::string& path, uid_t euid);

}  // namespace vorq::config
