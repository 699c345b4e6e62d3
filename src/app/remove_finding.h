// Removing a scan's findings once the organisation server has accepted the report.
//
// Minutes pass between the walk and the removal (the upload lies in between), and a user
// who owns any directory on a finding's path can swap it for a link meanwhile. So a
// finding is removed only while its path still leads, through no link, to the very entry
// the walk matched there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/app/entry_id.h"
#include "src/app/open_beneath.h"
#include "src/app/unique_fd.h"

namespace vorq::app {

class FindingRemoval {
 public:
  enum class Outcome {
    kRemoved,
    kGone,     // nothing there any more: another row filed the same path and removed it
    kKept,     // a directory with entries, a link that leads nowhere, or the system said no
    kChanged,  // not what the walk matched, or reached through a link; one warning line
  };

  // Opens the scan's roots now, at its start, with links followed: a root is the
  // administrator's setting. Below a root no link is ever followed.
  explicit FindingRemoval(const std::vector<std::string>& roots, Openat2Call openat2 = KernelOpenat2);

  // Removes the finding `path`, as the walk of one of the roots named it ("//etc" for
  // the entry etc of "/" included), when the entry there still has the identity `id`
  // that the walk saw: a directory only when it is empty, a link itself and only while
  // it leads to something that exists. A root matched by its own path is removed from
  // its parent, which was opened with the root.
  Outcome Remove(const std::string& path, const EntryId& id);

 private:
  struct Root {
    std::string path;  // as the walk names it
    UniqueFd dir;
    UniqueFd parent;   // empty for "/"
    std::string name;  // the root's name in its parent
  };

  // Removes `name` of the open directory `dir` if it is still `id`.
  static Outcome RemoveEntry(int dir, const std::string& name, const std::string& path, const EntryId& id);

  std::vector<Root> roots_;
  BeneathOpener opener_;
};

}  // namespace vorq::app
