// Moving a scan's findings into the quarantine directory instead of removing them, with
// the checks removal makes: the finding's directory is reached again through no link,
// and only the very entry the walk matched moves.
//
// An entry on the quarantine's file system moves by a rename, a FIFO, socket or device
// node included (it is never opened). A regular file on another file system is copied,
// with its mode, owner and times, and then removed as removal would. Anything else on
// another file system stays where it is. Directories go only as removal takes them: an
// empty one is removed, one with entries stays.
//
// Each item's manifest line is on disk before the item moves in: a crash in between
// leaves a line without an item, which readers show as incomplete, never an item
// without a line.
//
// The cap counts what items take on disk, and the items of one owner (of their files)
// may take at most half of it. A finding of an ordinary user that does not fit their
// share makes room by purging that user's oldest items, named in one warning line; one
// that would not fit even so, or a finding of root, is held where it is. So is a finding
// whose size is above the cap, whatever it takes on disk: its hash reads all of it, so a
// sparse file of terabytes would hold the scan up for hours.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "src/app/quarantine/quarantine_dir.h"
#include "src/app/removal/finding_place.h"
#include "src/app/walk/entry_id.h"

namespace vorq::app {

// The rename of `from` in `from_dir` to `to` in `to_dir`; -1 with errno set on failure.
// Tests stand in for it to change the entry at the last moment.
using RenameCall = int (*)(int from_dir, const char* from, int to_dir, const char* to);
int KernelRename(int from_dir, const char* from, int to_dir, const char* to);

class FindingQuarantine {
 public:
  struct Moved {
    FindingOutcome outcome;
    std::string id;  // the item's id when quarantined
  };

  FindingQuarantine(FindingLocator places, QuarantineDir quarantine, RenameCall rename = KernelRename)
      : places_(std::move(places)), quarantine_(std::move(quarantine)), rename_(rename) {}

  // Moves the finding `path` that the blacklist row `row` matched, when the entry there
  // still has the identity `id` the walk saw. A finding above the cap in size, or one for
  // which no room can be made, is held where it is, with a warning line; one that the
  // quarantine cannot take for any other reason is kept, with a warning line too.
  Moved Move(const std::string& row, const std::string& path, const EntryId& id);

  const QuarantineDir& quarantine() const { return quarantine_; }

 private:
  // After the rename of `name` of `dir` to `item`: quarantined when `item` is the entry
  // `id`, else what came is put back.
  FindingOutcome Arrived(int dir, const std::string& name, const std::string& path, const EntryId& id,
                         const std::string& item);
  // Copies the open regular file `content` with `status` to `item` and removes the
  // original; quarantined when both succeed, the content still hashes to `sha256` and
  // holds no more than the `space` bytes of data that the cap was asked for.
  FindingOutcome Copy(int dir, const std::string& name, const std::string& path, int content, const struct stat& status,
                      const std::string& sha256, uint64_t space, const std::string& item);
  // The warning line of a finding of `owner` whose `space` bytes do not fit.
  FindingOutcome Held(const std::string& path, uid_t owner, uint64_t space) const;
  // Purges `owner`'s oldest items until `space` more bytes of theirs fit, `excess` bytes
  // or more; nothing when room was made, else the finding's outcome.
  std::optional<FindingOutcome> MakeRoom(const std::string& path, uid_t owner, uint64_t space, uint64_t excess);

  FindingLocator places_;
  QuarantineDir quarantine_;
  RenameCall rename_;
};

}  // namespace vorq::app
