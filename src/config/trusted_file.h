// Files whose content decides what root does (the settings file: what is removed and
// where findings go; the trusted roots: whom the agent believes) must be root's alone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "lib/base/error.h"

namespace vorq::config {

// Reads the regular file at `path`, of at most `max_bytes`, into `bytes`. For root
// (`euid` 0) it must be a file only root can change (OwnerOnly), reached through no
// symbolic link but root's (OpenOwnerOnlyPath); any other user reads what it is given,
// such as the root-owned settings file. The check and the read are made on one
// descriptor, so they concern the same file. `missing` (when given) is set when the
// file, or a directory on the way, does not exist; that is then no error.
Error ReadTrustedFile(const std::string& path, uid_t euid, size_t max_bytes, std::string& bytes,
                      bool* missing = nullptr);

}  // namespace vorq::config
