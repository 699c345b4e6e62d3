// How many of the system's own files one blacklist has had removed, kept across restarts,
// so that a bad row cannot take the system apart a cap's worth at a time, scan after scan.
#pragma once

#include <cstdint>
#include <string>

#include "lib/base/error.h"
#include "src/config/blacklist.h"

namespace vorq::app {

// The identity of a blacklist by what it matches: the pieces and rule of each row, in any
// order (a server may send the rows in another order each time), in hexadecimal. Row
// names are left out: renaming a row removes nothing new.
std::string BlacklistIdentity(const config::BlackList& list);

// The count under the list `list` from the file at `path`: 0 when the file is missing or
// counts another list. A file that cannot be read or is not one of ours is an error,
// naming the file; `removed` is then 0.
Error ReadRemovalCount(const std::string& path, const std::string& list, uint64_t& removed);

// Replaces the file at `path` with the count `removed` under `list`, atomically and
// synced, directory included (utils::ReplaceFile, mode 0600).
Error WriteRemovalCount(const std::string& path, const std::string& list, uint64_t removed);

}  // namespace vorq::app
