// The directory walk of a scan: depth first from one root, matching every directory and
// its direct entries against the blacklist of the moment (the state record's, unless the
// caller's system gives another).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/base/error.h"
#include "src/app/walk/dirents.h"
#include "src/app/walk/entry_id.h"
#include "src/app/walk/mounts.h"
#include "src/app/walk/result_map.h"
#include "src/app/walk/walk_progress.h"
#include "src/config/blacklist.h"

namespace vorq::app {

// The blacklist the state record holds at this moment; none before the first load.
std::shared_ptr<const config::BlackList> StateRecordBlackList();

// What the walk asks of the system, so that tests can stand in for it. Descriptors are
// the system's: the walk only passes back what `list` and `open` gave.
struct WalkSystem {
  // Opens and lists `name` in the directory `at` as ListDir does; `path` names it in log
  // lines. The root is listed with AT_FDCWD and its path, following links.
  std::function<Listing(int at, const std::string& name, const std::string& path, ListMode mode)> list;
  // Opens the directory `name` in `at` once more, never through a link, and when
  // `same_mount` only while no file system is mounted on it (see OpenOnSameMount): -1
  // with errno set when that fails.
  std::function<int(int at, const std::string& name, bool same_mount)> open;
  // The identity of the entry `name` of the open directory `at`, links not followed, or
  // of `at` itself when `name` is empty; {} when it cannot be read.
  std::function<EntryId(int at, const std::string& name)> identify;
  std::function<void(int fd)> close;
  std::function<void(const std::string& dir)> pause;  // before listing `dir`
  // The mount rules of the mount table as it is now for a walk from `path` (see
  // mounts.h), with network and FUSE file systems walked when `scan_remote`: asked when
  // the walk starts, and again when it finds the table changed. The mount points they
  // pass over are still matched as entries. Unset: every subdirectory is entered.
  std::function<MountRules(const std::string& path, bool scan_remote)> mounts = nullptr;
  // A number that changes when the mount table does (MountTableGeneration), asked
  // before a directory is opened where a listing could not refuse one with a file system
  // mounted on it since the walk read the table. Unset: the table is never read again
  // for that.
  std::function<uint64_t()> mount_generation = nullptr;
  // The scan_remote setting, as the caller read it for this walk.
  bool scan_remote = false;
  // The blacklist to match a directory against, asked each time one is finished, so that a
  // list loaded during the walk applies to the directories finished after it.
  std::function<std::shared_ptr<const config::BlackList>()> blacklist = StateRecordBlackList;
};

// The system calls themselves, with a pause of 10 ms, matching against the state record's list.
const WalkSystem& RealWalkSystem();

// Walks `dir` and everything below it and adds the matches to `result`, which it returns.
//
// `path` is the directory's own path for matching and for naming what lies below; it
// equals `dir` except that a root (`depth` 0) whose `dir` holds ":" is listed as dir + "/".
// `count` counts the levels since the last pause: on entering a directory with a count
// above 99 the walk sleeps 10 ms and counts from 0 again, so it pauses at 100, 200 ...
// levels below a root. Each directory is matched (see matcher.h) after all its
// subdirectories, against the blacklist the system gives at that moment, and every
// path filed in `result` carries the identity of the entry matched there, read through
// the descriptor of its directory (a directory matched by its own path: through its own)
// while the walk holds it.
//
// `dir` itself is opened as given, links followed; everything below it is opened relative
// to its parent's descriptor and never through a link. Unless `full`, "/tmp" and
// directories whose names begin with "." are neither walked nor matched as entries.
// Mount points that the system's mount rules pass over (kernel, network and FUSE file
// systems with the real system) are matched as entries but not walked; one info line
// names them. A file system mounted while the walk goes on is recognised before the walk
// opens it: a directory the table does not name as a mount point is listed only while
// nothing is mounted on it (ListMode::same_mount), and where something is, the walk reads
// the table again and treats the directory as it says. Where the system cannot refuse
// that (no openat2), the walk reads the table again before opening a directory whenever
// the mount generation has changed.
// Unreadable directories are walked as empty. A directory that is already on the path
// above it (a loop through a bind mount, say) is not walked, with a warning; it stays an
// entry of its parent. Where the system's mount table is known, only mount points (those
// in the table, and those a listing shows) and what lies below mounts that may lead back
// up are checked for that: elsewhere a file system's directories form a tree. The walk keeps no call stack per level
// and a fixed number of descriptors, so any depth is safe on a small thread stack and under a low descriptor limit;
// each level keeps its names and the length of its path in one path that grows and shrinks with the walk, so a deep
// tree costs memory and time as its entries do, not as the square of its depth.
//
// Running out of descriptors or memory (see IsExhaustion) on a directory ends the walk:
// `broken_off` then says where, and `result` holds only part of what there is.
//
// The directories listed (each one opened, not one on the path above), their entries
// and the mount points passed over are added to `progress`, which says them every
// minute while walks go on.
ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full, const WalkSystem& system, Error& broken_off, WalkProgress& progress);
ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full, const WalkSystem& system, Error& broken_off);
// As above; a walk that breaks off returns what it found until then.
ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full, const WalkSystem& system);
ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full);

}  // namespace vorq::app
