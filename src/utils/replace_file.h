// Replacing a file as a whole, for files that others read while the agent runs (the
// status file, the metrics): a reader sees the old content or the new, never a part.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace vorq::utils {

// Writes `bytes` to a new file beside `path` (".NAME.tmp-NNNNNN", which a collector of
// "*.prom" files passes over), created exclusively and without following links through
// the directory's descriptor, syncs it, gives it `mode`, and renames it over `path`
// (renameat), then syncs the directory. Whoever may write the directory cannot make the
// agent write through a link: a link at `path` is replaced, not followed. The temporary
// file is removed on failure.
Error ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace vorq::utils
