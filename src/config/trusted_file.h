// Files whose content decides what root does (the settings file: what is removed and
// where findings go; the trusted roots: whom the agent believes) must be root's alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "lib/base/error.h"

namespace vorq::config {

// Why a file with the status `st` may not be trusted by a process whose effective user
// is `euid`; no error when it may. Only root is this careful: the file must be owned by
// root and writable by nobody else.
Error CheckTrusted(const struct stat& st, uid_t euid);

// Reads the regular file at `path`, of at most `max_bytes`, into `bytes`, after checking
// it with CheckTrusted. The check and the read are made on one descriptor, so they concern
// the same file. For root the path is followed name by name, and a symbolic link on the
// way is followed only when root owns it: a link another user made could lead root to a
// file of that user's choosing. `missing` (when given) is set when the file, or a
// directory on the way, does not exist.
Error ReadTrustedFile(const std::string& path, uid_t euid, size_t max_bytes, std::string& bytes,
                      bool* missing = nullptr);

}  // namespace vorq::config
