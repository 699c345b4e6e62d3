// The quarantine directory as one scan holds it: opened once, checked once, and then
// used only through its descriptors, so that whatever later happens to its path cannot
// send a finding anywhere else.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

#include "lib/base/error.h"
#include "src/app/removal/unique_fd.h"
#include "src/app/walk/entry_id.h"

namespace vorq::app {

struct QuarantineOptions {
  std::string dir;                   // empty: removal is final
  uint64_t max = uint64_t{1} << 30;  // bytes that DIR/items may take on disk
};

// What an entry takes on disk: its allocated blocks, which for a sparse file can be far
// less than its size.
inline uint64_t SpaceOf(const struct stat& status) { return static_cast<uint64_t>(status.st_blocks) * 512; }

namespace quarantine {

// An open quarantine directory and its items/ (empty while no item ever arrived).
struct Quarantine {
  UniqueFd dir;
  UniqueFd items;
};

// Opens the quarantine at `path` and its items/ as they are, for listing, restoring and
// purging. Each is refused unless it is a directory only `owner` can change (OwnerOnly)
// and no link at its own name: its manifest decides where root puts files back, with
// which owner and mode. A missing items/ leaves `items` closed. The error is one line
// naming the directory: "quarantine directory \"/q/items\": writable by group or others".
Error OpenQuarantine(const std::string& path, uid_t owner, Quarantine& quarantine);

}  // namespace quarantine

class QuarantineDir {
 public:
  // Opens `options.dir` and its items directory as OpenQuarantine does, for `owner` (the
  // effective user, root in production), making each (mode 0700) when missing; the
  // parent of `options.dir` must exist and its path be absolute.
  static Error Open(const QuarantineOptions& options, QuarantineDir& out, uid_t owner = ::geteuid());

  const std::string& path() const { return path_; }
  int dir() const { return dirs_.dir.get(); }
  int items() const { return dirs_.items.get(); }
  // The file system of the items directory: what is on it moves in by a rename.
  dev_t device() const { return items_id_.dev; }

  // True when the directory `dir` is this one or its items directory: what is in there
  // is the quarantine's own.
  bool Holds(int dir) const;

  // What the items directory takes on disk (allocated blocks), as counted at the opening
  // plus what was added and purged since: in all, and for the items whose files `owner`
  // owns.
  uint64_t held() const { return held_; }
  uint64_t HeldBy(uid_t owner) const;
  uint64_t max() const { return max_; }
  // The most the items of one owner may take: half the cap, so that no one user can fill
  // the quarantine for everyone, and so keep their own findings where they are.
  uint64_t share() const { return max_ / 2; }
  // How many bytes of `owner`'s items must go before `size` more bytes of theirs stay
  // within both the cap and their share; 0 when they fit now.
  uint64_t Excess(uid_t owner, uint64_t size) const;
  void Add(uid_t owner, uint64_t size);
  void Remove(uid_t owner, uint64_t size);

 private:
  std::string path_;
  quarantine::Quarantine dirs_;
  EntryId dir_id_;
  EntryId items_id_;
  uint64_t held_ = 0;
  std::map<uid_t, uint64_t> held_by_;
  uint64_t max_ = 0;
};

}  // namespace vorq::app
