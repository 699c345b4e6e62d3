// Where a finding lies when the scan comes to act on it: its directory reached again from
// the scan's roots through no link, and the entry there compared with what the walk saw.
// Removal and quarantine both act only on what this hands them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/app/removal/open_beneath.h"
#include "src/app/removal/unique_fd.h"
#include "src/app/walk/entry_id.h"

namespace vorq::app {

// What became of one finding.
enum class FindingOutcome {
  kRemoved,
  kQuarantined,  // moved into the quarantine directory
  kGone,         // nothing there any more: another row filed the same path and removed it
  kKept,         // a directory with entries, a link that leads nowhere, or the system said no
  kChanged,      // not what the walk matched, or reached through a link; one warning line
  kHeld,         // left where it is for lack of room in the quarantine; one warning line
};

// The directory that holds a finding, and the finding's name in it; or, when the
// directory cannot be reached, what that means for the finding.
struct FindingPlace {
  UniqueFd dir;  // an O_PATH descriptor; empty when `settled`
  std::string name;
  std::optional<FindingOutcome> settled;
};

class FindingLocator {
 public:
  // Opens the scan's roots now, at its start, with links followed: a root is the
  // administrator's setting. Below a root no link is ever followed.
  explicit FindingLocator(const std::vector<std::string>& roots, Openat2Call openat2 = KernelOpenat2);

  // The place of `path`, as the walk of one of the roots named it ("//etc" for the entry
  // etc of "/" included). A root matched by its own path lies in its parent, which was
  // opened with the root; "/" lies nowhere and is kept.
  //
  // Findings come in the walk's order: many in one directory, the next ones nearby. So
  // the locator keeps the way to the last finding's directory (its names, and descriptors
  // of a few directories on it, spaced as held_spacing.h says) and reaches the next one from
  // the deepest directory both ways share: a directory is reached once for the findings
  // in it, not once per finding from the root, and a deep one costs what its depth does
  // once. Every directory kept was reached through no link; one moved since is still the
  // directory the walk saw, and whatever is acted on in it is checked against the walk.
  FindingPlace Locate(const std::string& path);

 private:
  struct Root {
    std::string path;  // as the walk names it
    UniqueFd dir;
    UniqueFd parent;   // empty for "/"
    std::string name;  // the root's name in its parent
  };
  // The way from roots_[root] to the last directory reached: the name of each level
  // below the root, one after another in `names`, level n ending at ends[n - 1]; and the
  // descriptors kept, by level, ascending.
  struct Way {
    size_t root = SIZE_MAX;
    std::string names;
    std::vector<size_t> ends;
    std::vector<std::pair<size_t, UniqueFd>> held;
  };

  // The directory that `names` lead to below roots_[root].
  OpenedDir Reach(size_t root, std::span<const std::string_view> names);
  std::string_view WayName(size_t level) const;

  std::vector<Root> roots_;
  BeneathOpener opener_;
  Way way_;
};

// Nothing when the entry `name` of `dir` is still the entry `id` the walk saw at `path`
// (and, for a link, still leads to something that exists), with its status in `status`;
// else the finding's outcome, a change with its warning line.
std::optional<FindingOutcome> CheckEntry(int dir, const std::string& name, const std::string& path, const EntryId& id,
                                         struct stat& status);

// Nothing when `now` is the entry `seen` that the walk saw at `path`; else a change, with
// its warning line.
std::optional<FindingOutcome> CompareEntry(const EntryId& now, const EntryId& seen, const std::string& path);

// The warning line of a finding that changed after the walk, `what` saying how.
FindingOutcome Changed(const std::string& path, const std::string& what);

// "file", "directory", "pipe" ...: a file type in the words of the log lines.
std::string KindName(mode_t type);

}  // namespace vorq::app
