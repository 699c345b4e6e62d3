// The content of a file on its way into quarantine: hashed, and copied when it has to
// cross to another file system.
#pragma once

#include <cstdint>
#include <string>

#include "lib/base/error.h"

namespace vorq::app {

// Reads `from` from its start up to its end or `size` bytes, whichever comes first (a
// file that keeps growing is not followed), writes what it read to `to` unless `to` is
// -1, and sets `sha256` to the hexadecimal SHA-256 of it. `what` names `from` in errors.
Error CopyContent(int from, uint64_t size, int to, const std::string& what, std::string& sha256);

}  // namespace vorq::app
