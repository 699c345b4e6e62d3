// The directory walk of a scan: depth first from one root, matching every directory and
// its direct entries against the state record's blacklist.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/app/dirents.h"
#include "src/app/result_map.h"

namespace vorq::app {

// Walks `dir` and everything below it and adds the matches to `result`, which it returns.
//
// `path` is the directory's own path for matching and for naming what lies below; it
// equals `dir` except that a root (`depth` 0) whose `dir` holds ":" is listed as dir + "/".
// `count` counts the levels since the last pause: on entering a directory with a count
// above 99 the walk sleeps 10 ms and counts from 0 again, so it pauses at 100, 200 ...
// levels below a root. Each directory is matched (see matcher.h) after all its
// subdirectories, against the blacklist the state record holds at that moment.
// Symbolic links are never followed. Unless `full`, "/tmp" and directories whose names
// begin with "." are neither walked nor matched as entries. Mount points below `dir` of
// file systems that hold no installed software, and of network and FUSE ones (see
// mounts.h), are matched as entries but not walked; one info line names them. Unreadable
// directories are walked as empty. The walk keeps no call stack per level, so any depth
// is safe on a small thread stack.
ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path,
                   int64_t depth, bool full);

// What the walk asks of the system, so that tests can stand in for it.
struct WalkSystem {
  std::function<std::vector<DirEntry>(const std::string& dir, bool follow_link)> list;
  std::function<void(const std::string& dir)> pause;  // before listing `dir`
  // Whether the subdirectory `dir` is passed over unopened (a mount point of a file system
  // that is not walked); it is still matched as an entry. Unset: every one is entered.
  std::function<bool(const std::string& dir)> pass_over = nullptr;
};
ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path,
                   int64_t depth, bool full, const WalkSystem& system);

}  // namespace vorq::app
