// Removing a scan's findings once the organisation server has accepted the report.
//
// Minutes pass between the walk and the removal (the upload lies in between), and a user
// who owns any directory on a finding's path can swap it for a link meanwhile. So a
// finding is removed only while its path still leads, through no link, to the very entry
// the walk matched there.
#pragma once

#include <string>
#include <vector>

#include "src/app/removal/finding_place.h"
#include "src/app/removal/open_beneath.h"
#include "src/app/walk/entry_id.h"

namespace vorq::app {

class FindingRemoval {
 public:
  using Outcome = FindingOutcome;

  // Opens the scan's roots now, at its start (see FindingLocator).
  explicit FindingRemoval(const std::vector<std::string>& roots, Openat2Call openat2 = KernelOpenat2)
      : FindingRemoval(FindingLocator(roots, openat2)) {}
  explicit FindingRemoval(FindingLocator places) : places_(std::move(places)) {}

  // Removes the finding `path`, as the walk of one of the roots named it, when the entry
  // there still has the identity `id` that the walk saw: a directory only when it is
  // empty, a link itself and only while it leads to something that exists.
  Outcome Remove(const std::string& path, const EntryId& id);

  // Removes `name` of the open directory `dir` if it is still `id`.
  static Outcome RemoveEntry(int dir, const std::string& name, const std::string& path, const EntryId& id);

 private:
  FindingLocator places_;
};

}  // namespace vorq::app
