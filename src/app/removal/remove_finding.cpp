#include "src/app/removal/remove_finding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorq::app {

using Outcome = FindingRemoval::Outcome;

Outcome FindingRemoval::Remove(const std::string& path, const EntryId& id) {
  const FindingPlace place = places_.Locate(path);
  if (place.settled) return *place.settled;
  return RemoveEntry(place.dir.get(), place.name, path, id);
}

Outcome FindingRemoval::RemoveEntry(int dir, const std::string& name, const std::string& path, const EntryId& id) {
  struct stat status;
  if (const std::optional<Outcome> settled = CheckEntry(dir, name, path, id, status)) return *settled;
  // Between the check and the unlink only the name in `dir` can change, and only by
  // someone who may already remove entries of that directory.
  if (::unlinkat(dir, name.c_str(), id.type == S_IFDIR ? AT_REMOVEDIR : 0) != 0) {
    return errno == ENOENT ? Outcome::kGone : Outcome::kKept;
  }
  return Outcome::kRemoved;
}

}  // namespace vorq::app
