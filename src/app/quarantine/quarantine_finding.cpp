#include "src/app/quarantine/quarantine_finding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/app/quarantine/quarantine_content.h"
#include "src/app/quarantine/quarantine_manifest.h"
#include "src/app/quarantine/quarantine_purge.h"
#include "src/app/removal/remove_finding.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

using Outcome = FindingOutcome;

Outcome Stays(const std::string& path, const std::string& why) {
  log::Warnf("finding %q stays where it is: %s", path, why);
  return Outcome::kKept;
}

// The warning line of a finding whose size alone is past the cap.
Outcome TooLong(const std::string& path, uint64_t size, uint64_t max) {
  log::Warnf(
      "finding %q stays where it is: its size of %d bytes is above quarantine_max (%d): its hash would read all "
      "of it, holes included",
      path, size, max);
  return Outcome::kHeld;
}

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

quarantine::Item ItemOf(const std::string& row, const std::string& path, const struct stat& status,
                        const struct stat& found_in) {
  quarantine::Item item;
  item.id = quarantine::NewId();
  item.row = row;
  // The walk names the entries of "/" "//etc"; a restore wants the path as people write it.
  item.path = path.starts_with("//") ? path.substr(1) : path;
  item.size = static_cast<uint64_t>(status.st_size);
  item.mode = status.st_mode;
  item.uid = status.st_uid;
  item.gid = status.st_gid;
  item.atime_ns = Nanoseconds(status.st_atim);
  item.mtime_ns = Nanoseconds(status.st_mtim);
  item.time = quarantine::TimeText(std::chrono::system_clock::now());
  item.dir = quarantine::FoundIn{static_cast<uint64_t>(found_in.st_dev), static_cast<uint64_t>(found_in.st_ino),
                                 found_in.st_uid};
  return item;
}

// Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
Error CopyAttributes(int fd, const struct stat& status, const std::string& what) {
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (::fchown(fd, status.st_uid, status.st_gid) != 0) return SysError("chown", what, errno);
  if (::fchmod(fd, status.st_mode & 07777) != 0) return SysError("chmod", what, errno);
  if (::futimens(fd, times) != 0) return SysError("utimens", what, errno);
  if (::fsync(fd) != 0) return SysError("fsync", what, errno);
  return Error();
}

}  // namespace

int KernelRename(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}

FindingQuarantine::Moved FindingQuarantine::Move(const std::string& row, const std::string& path, const EntryId& id) {
  const FindingPlace place = places_.Locate(path);
  if (place.settled) return {*place.settled, {}};
  const int dir = place.dir.get();
  const std::string& name = place.name;
  if (quarantine_.Holds(dir)) return {Outcome::kKept, {}};  // the quarantine's own manifest and items
  if (id.type == S_IFDIR) return {FindingRemoval::RemoveEntry(dir, name, path, id), {}};
  struct stat status;
  if (const std::optional<Outcome> settled = CheckEntry(dir, name, path, id, status)) return {*settled, {}};

  // A regular file is read for its hash, and perhaps copied, through a descriptor that
  // is checked to be the entry the walk saw. O_NONBLOCK: should the name turn into a
  // FIFO meanwhile, the open must not wait for a writer.
  UniqueFd content;
  if (id.type == S_IFREG) {
    content = UniqueFd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!content) {
      if (errno == ELOOP) return {Changed(path, "it is now a symbolic link"), {}};
      if (errno == ENOENT) return {Outcome::kGone, {}};
      return {Stays(path, SysErrorText("open", path, errno)), {}};
    }
    if (::fstat(content.get(), &status) != 0) return {Stays(path, SysErrorText("fstat", path, errno)), {}};
    if (const std::optional<Outcome> changed = CompareEntry(EntryId::Of(status), id, path)) return {*changed, {}};
  }
  const bool same_file_system = status.st_dev == quarantine_.device();
  const std::string cross = "a " + KindName(id.type) + " cannot be moved to another file system";
  if (!same_file_system && !content) return {Stays(path, cross), {}};
  // The hash reads a file whole, each hole as zeros, on the scan's own thread: its cost
  // follows the size, not the data, so the size has the cap as its bound too.
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size > quarantine_.max()) return {TooLong(path, size, quarantine_.max()), {}};
  // What the item will take on disk, asked of the cap before anything is read: the blocks
  // it has when a rename moves it, the data a sparse copy writes when it crosses over.
  const uid_t owner = status.st_uid;
  const uint64_t space =
      same_file_system ? SpaceOf(status) : DataBytes(content.get(), static_cast<uint64_t>(status.st_size));
  const uint64_t excess = quarantine_.Excess(owner, space);
  // An ordinary user's older items make room for their newer findings, so that no user
  // keeps a finding in place by filling the quarantine; root's findings wait for the
  // administrator.
  if (excess > 0 && (owner == 0 || excess > quarantine_.HeldBy(owner))) return {Held(path, owner, space), {}};

  struct stat found_in;
  if (::fstat(dir, &found_in) != 0) return {Stays(path, SysErrorText("fstat the directory of", path, errno)), {}};
  quarantine::Item item = ItemOf(row, path, status, found_in);
  if (content) {
    if (Error err = CopyContent(content.get(), static_cast<uint64_t>(status.st_size), -1, path, item.sha256)) {
      return {Stays(path, err.message()), {}};
    }
  }
  quarantine::ManifestLock lock;
  if (Error err = quarantine::ManifestLock::Take(quarantine_.dir(), lock)) {
    return {Stays(path, "the quarantine's manifest: " + err.message()), {}};
  }
  if (excess > 0) {
    if (const std::optional<Outcome> no_room = MakeRoom(path, owner, space, excess)) return {*no_room, {}};
  }
  if (Error err = quarantine::AppendToManifest(quarantine_.dir(), item)) {
    return {Stays(path, "the quarantine's manifest: " + err.message()), {}};
  }

  int error = EXDEV;
  if (same_file_system) error = rename_(dir, name.c_str(), quarantine_.items(), item.id.c_str()) == 0 ? 0 : errno;
  Outcome outcome;
  if (error == 0) {
    outcome = Arrived(dir, name, path, id, item.id);
  } else if (error == EXDEV && content) {  // a bind mount of the same file system answers so too
    outcome = Copy(dir, name, path, content.get(), status, item.sha256, space, item.id);
  } else if (error == EXDEV) {
    outcome = Stays(path, cross);
  } else if (error == ENOENT) {
    outcome = Outcome::kGone;
  } else {
    outcome = Stays(path, SysErrorText("rename", path, error));
  }
  if (outcome != Outcome::kQuarantined) return {outcome, {}};
  ::fsync(quarantine_.items());
  // Counted as the next opening will count it.
  struct stat arrived;
  if (::fstatat(quarantine_.items(), item.id.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) == 0) {
    quarantine_.Add(arrived.st_uid, SpaceOf(arrived));
  } else {
    quarantine_.Add(owner, space);
  }
  return {outcome, item.id};
}

FindingOutcome FindingQuarantine::Held(const std::string& path, uid_t owner, uint64_t space) const {
  const uint64_t theirs = quarantine_.HeldBy(owner);
  std::string why;
  if (theirs + space > quarantine_.share()) {
    why = format::Sprintf(
        "its %d bytes on disk would take the items of uid %d past their share of %d, half the cap "
        "(they hold %d)",
        space, owner, quarantine_.share(), theirs);
  } else {
    why = format::Sprintf("its %d bytes on disk would take the quarantine past its cap of %d (it holds %d)", space,
                          quarantine_.max(), quarantine_.held());
  }
  log::Warnf("finding %q stays where it is: %s", path, why);
  return Outcome::kHeld;
}

std::optional<FindingOutcome> FindingQuarantine::MakeRoom(const std::string& path, uid_t owner, uint64_t space,
                                                          uint64_t excess) {
  std::vector<quarantine::Purged> purged;
  const Error err = quarantine::PurgeOldest(quarantine_.dir(), quarantine_.items(), owner, excess, purged);
  std::string named;
  for (const quarantine::Purged& item : purged) {
    quarantine_.Remove(owner, item.space);
    named += format::Sprintf("%s%s %q", named.empty() ? "" : ", ", item.id, item.path);
  }
  if (!purged.empty()) {
    log::Warnf("quarantine %q: purged %d %s of uid %d, the oldest, to make room for %q: %s", quarantine_.path(),
               purged.size(), purged.size() == 1 ? "item" : "items", owner, path, named);
  }
  if (err) return Stays(path, "the quarantine's manifest: " + err.message());
  if (quarantine_.Excess(owner, space) > 0) return Held(path, owner, space);
  return std::nullopt;
}

FindingOutcome FindingQuarantine::Arrived(int dir, const std::string& name, const std::string& path, const EntryId& id,
                                          const std::string& item) {
  const int items = quarantine_.items();
  struct stat moved {};
  if (::fstatat(items, item.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && EntryId::Of(moved) == id) {
    return Outcome::kQuarantined;
  }
  // The name was swapped between the check and the rename. What came in instead goes back;
  // should its place be taken again, it goes: it was only a name in a directory that its
  // swapper can change, and the manifest line describes another entry.
  if (::renameat2(items, item.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
    ::unlinkat(items, item.c_str(), S_ISDIR(moved.st_mode) ? AT_REMOVEDIR : 0);
  }
  return Changed(path, "it was replaced as it moved");
}

FindingOutcome FindingQuarantine::Copy(int dir, const std::string& name, const std::string& path, int content,
                                       const struct stat& status, const std::string& sha256, uint64_t space,
                                       const std::string& item) {
  const int items = quarantine_.items();
  const std::string shown = quarantine_.path() + "/" + quarantine::kItemsName + "/" + item;
  const UniqueFd copy(::openat(items, item.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!copy) return Stays(path, SysErrorText("open", shown, errno));
  std::string copied;
  Outcome outcome;
  if (Error err = CopyContent(content, static_cast<uint64_t>(status.st_size), copy.get(), path, copied, space)) {
    outcome = Stays(path, err.message());
  } else if (copied != sha256) {
    outcome = Changed(path, "its content changed as it was copied");
  } else if (Error attributes = CopyAttributes(copy.get(), status, shown)) {
    outcome = Stays(path, attributes.message());
  } else {
    outcome = FindingRemoval::RemoveEntry(dir, name, path, EntryId::Of(status));
  }
  if (outcome == Outcome::kRemoved) return Outcome::kQuarantined;
  ::unlinkat(items, item.c_str(), 0);  // a copy whose original stays is no item
  return outcome;
}

}  // namespace vorq::app
