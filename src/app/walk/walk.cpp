#include "src/app/walk/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "lib/base/sys_error.h"
#include "src/app/walk/held_spacing.h"
#include "src/app/walk/lower_case.h"
#include "src/app/walk/matcher.h"
#include "src/app/walk/walk_path.h"
#include "src/config/config.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

constexpr int64_t kLevelsBetweenPauses = 99;
constexpr auto kPause = std::chrono::milliseconds(10);
// Finished directories are matched this many names at a time: listing a directory in
// between would push the blacklist's tables out of the processor's caches, and matching
// them cold costs several times as much.
constexpr size_t kNamesPerMatchBatch = 1024;
// A finished directory waits for matching with a copy of its path, and the batch is
// matched once the copies take this many bytes. A directory with a path longer than any
// text path is matched at once, from the walk's own path: deep down, copying the path of
// each directory would cost more than the caches save.
constexpr size_t kPathBytesPerMatchBatch = 64 * 1024;
constexpr size_t kLongestCopiedPath = PATH_MAX;
// The descriptors one walk holds, whatever the depth: of directories on the current
// path (the root's among them), and of finished directories waiting to be matched, whose
// findings are identified through them.
constexpr size_t kHeldOnPath = 64;
constexpr size_t kHeldForMatching = 64;
// One directory on the way down: listed, its entries handled one by one, and queued for
// matching once the last of them (and the subtree below it) is done. Its path is the
// start of the walk's path, up to `path_size`.
struct Frame {
  size_t path_size = 0;
  size_t lower_size = 0;  // of the walk's lower-cased path
  int64_t count = 0;
  std::vector<DirEntry> entries;  // let go once the last one is handled
  size_t next = 0;                // the next entry to handle
  // The names that take part in matching, in listing order, and Lower() of each. The
  // last one names the subdirectory being walked, if any: this directory's child on the path.
  std::vector<std::string> names;
  std::vector<std::string> lower_names;
  EntryId id;  // once `identified`: read through its first descriptor; type 0 when that failed
  bool identified = false;
  bool on_path = false;  // `id` is in the walk's on_path_
  // Its subdirectories are identified and checked for loops as they are entered, not only
  // those that are mount points (see Enter).
  bool watched = true;
  bool fills_reads = false;  // it lies on a file system where FillsReads holds
  bool mount_point = false;  // entered as a mount point, so opened again as one
  bool reopened = false;     // its descriptor was opened again on the way up
  int fd = -1;               // -1 while the walk does not hold it
  bool lost = false;         // it could not be opened again: its entries are not walked
};

// A finished directory waiting to be matched against the blacklist that the system gave
// when it finished. Its path and lower-cased path lie side by side in the walk's
// finished_paths_ from `path_at`.
struct Finished {
  std::shared_ptr<const config::BlackList> list;
  size_t path_at = 0;
  size_t path_size = 0;
  size_t lower_size = 0;
  std::vector<std::string> names;
  std::vector<std::string> lower_names;
  EntryId id;  // the directory's own, when it was identified while on the path
  bool identified = false;
  int fd = -1;  // the directory, to identify it and its entries by; -1: their identity is unknown
};

class Walk {
 public:
  Walk(ResultMap& result, bool full, const WalkSystem& system, const std::string& path, WalkProgress& progress)
      : result_(result),
        full_(full),
        system_(system),
        progress_(progress),
        root_(path),
        // The generation first, so that a change while the table is read counts as one.
        generation_(system.mount_generation ? system.mount_generation() : 0),
        mounts_(system.mounts ? system.mounts(path, system.scan_remote) : MountRules()) {}
  ~Walk() {
    for (const Frame& frame : frames_) Close(frame.fd);
    for (const Finished& finished : finished_) Close(finished.fd);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  Error Run(int64_t count, const std::string& dir, const std::string& path, int64_t depth) {
    std::string listed = dir;
    if (depth == 0 && dir.find(':') != std::string::npos) listed += '/';
    path_ = path;
    lower_ = Lower(path);
    // The caller's directory may be a link (a root given as one); nothing below it is followed.
    Enter(count, AT_FDCWD, listed, listed, true, 0);
    while (!frames_.empty() && !broken_off_) Step();
    if (!broken_off_) MatchFinished();
    if (const std::string passed_over = mounts_.Summary(); !passed_over.empty()) log::Info(passed_over);
    progress_.PassedOver(mounts_.passed_over());
    return std::move(broken_off_);
  }

 private:
  // Lists `name` in the directory `at` and makes it the deepest frame, unless it is
  // already on the path above or is passed over as a mount point; false when it does
  // not. The walk's path names it already; `listed` is the text it is listed as (the
  // path, but for a root). `ino` is the inode number the parent's listing gave it.
  //
  // Reading the identity of every directory would cost a system call each. Only a mount
  // point can lead back up the path, so a directory is identified and checked against the
  // path when it is the root, a mount point in the table, or one the table does not know:
  // a directory whose "." the file system numbers otherwise than its parent's listing did
  // has something mounted on it. Below a mount point that may lead anywhere (a bind mount,
  // a file system mounted twice, FUSE) every directory is checked, and without a table
  // every directory is.
  bool Enter(int64_t count, int at, const std::string& name, const std::string& listed, bool follow_link, ino_t ino) {
    if (count > kLevelsBetweenPauses) {
      system_.pause(listed);
      count = 0;
    }
    const bool root = frames_.empty();
    auto crossing = mounts_.Known() && !root ? mounts_.CrossingAt(listed) : MountRules::Crossing::kNone;
    ListMode mode = ModeFor(root, crossing, follow_link, ino);
    Listing listing = system_.list(at, name, listed, mode);
    if (mode.same_mount) check_generation_ = listing.crossing_unchecked;
    if (listing.crossed) {
      // Mounted since the table was read: the table as it is now says what it is. One it
      // does not name at all is walked as a mount point that may lead anywhere.
      if (!RenewMounts()) {
        log::Warnf("directory left unwalked, a file system was mounted on it and the mount table cannot be read: %s",
                   listed);
        return false;
      }
      if (mounts_.PassOver(listed)) return false;
      crossing = mounts_.CrossingAt(listed);
      if (crossing == MountRules::Crossing::kNone) crossing = MountRules::Crossing::kOther;
      mode = ModeFor(root, crossing, follow_link, ino);
      listing = system_.list(at, name, listed, mode);
    }
    if (listing.exhausted) {
      Close(listing.fd);
      broken_off_ = SysError("list", listed, listing.exhausted);
      return false;
    }
    // Something the table does not know is mounted here.
    const bool unknown_mount =
        !root && crossing == MountRules::Crossing::kNone && (listing.self_ino == 0 || listing.self_ino != ino);
    bool check = true;
    bool watched = true;
    if (mounts_.Known()) {
      if (root) {
        watched = !mounts_.RootOnTree();
      } else {
        switch (crossing) {
          case MountRules::Crossing::kTree: watched = false; break;
          case MountRules::Crossing::kOther: break;
          case MountRules::Crossing::kNone:
            check = frames_.back().watched || unknown_mount;
            watched = check;
            break;
        }
      }
    }
    EntryId id;
    if (check && listing.fd >= 0) {
      id = system_.identify(listing.fd, "");
      IdentifyPath();
      if (id.type != 0 && on_path_.contains({id.dev, id.ino})) {
        log::Warnf("directory not walked, it is already on the path above it (a loop): %s", listed);
        Close(listing.fd);
        return false;
      }
    }
    Frame& frame = frames_.emplace_back();
    frame.path_size = path_.size();
    frame.lower_size = lower_.size();
    frame.count = count;
    frame.entries = std::move(listing.entries);
    frame.names.reserve(frame.entries.size());
    frame.lower_names.reserve(frame.entries.size());
    frame.watched = watched;
    frame.fills_reads = mode.short_read_ends && !unknown_mount;
    frame.mount_point = crossing != MountRules::Crossing::kNone;
    if (check && listing.fd >= 0) Identified(frame, id);
    if (listing.fd >= 0) {
      progress_.Listed(frame.entries.size());
      Hold(frames_.size() - 1, listing.fd);
    }
    return true;
  }

  // Where the table tells the file system, a listing can end at a short read (see
  // ListMode): on a directory that is not a mount point, only once its "." shows it on its
  // parent's. Such a directory is listed only while nothing is mounted on it.
  ListMode ModeFor(bool root, MountRules::Crossing crossing, bool follow_link, ino_t ino) const {
    ListMode mode{.follow_link = follow_link};
    if (!mounts_.Known()) return mode;
    if (root) {
      mode.short_read_ends = mounts_.RootFillsReads();
    } else if (crossing == MountRules::Crossing::kNone) {
      mode.short_read_ends = frames_.back().fills_reads && ino != 0;
      mode.self_ino = ino;
      mode.same_mount = true;
    } else {
      mode.short_read_ends = mounts_.FillsReadsAt(path_);
    }
    return mode;
  }

  // Reads the mount table again, its generation first: a change while it is read then
  // shows as another. False when it cannot be read: the rules stay as they were.
  bool RenewMounts() {
    if (system_.mount_generation) generation_ = system_.mount_generation();
    return mounts_.Renew(system_.mounts(root_, system_.scan_remote));
  }

  // Reads the mount table again when its generation has changed since the walk last did.
  void RenewMountsIfChanged() {
    if (system_.mount_generation && system_.mount_generation() != generation_) RenewMounts();
  }

  void Identified(Frame& frame, const EntryId& id) {
    frame.id = id;
    frame.identified = true;
    frame.on_path = id.type != 0 && on_path_.emplace(id.dev, id.ino).second;
  }

  // Reads the identity of every directory on the path that has none yet. Those whose
  // descriptor was given up were identified then.
  void IdentifyPath() {
    for (; identified_ < frames_.size(); ++identified_) {
      Frame& frame = frames_[identified_];
      if (!frame.identified && frame.fd >= 0) Identified(frame, system_.identify(frame.fd, ""));
    }
  }

  // Handles the next entry of the deepest directory, or queues it for matching and leaves it.
  void Step() {
    Frame& frame = frames_.back();
    if (frame.next == frame.entries.size()) {
      Finish();
      return;
    }
    DirEntry& entry = frame.entries[frame.next++];
    const bool is_dir = entry.is_dir;
    const ino_t ino = entry.ino;
    // The subdirectory's path would be "/tmp" (see SubdirPath).
    const bool tmp = entry.name == "tmp" && (path_ == "/" || path_.empty());
    if (is_dir && !full_ && (tmp || entry.name.starts_with('.'))) return;
    frame.lower_names.push_back(Lower(entry.name));
    frame.names.push_back(std::move(entry.name));
    if (frame.next == frame.entries.size()) {
      frame.entries = std::vector<DirEntry>();
      frame.next = 0;
    }
    if (!is_dir) return;
    // Every subdirectory that is not passed over by name is entered here. Lower() keeps
    // "/" and no other text lowers to it, so the root rule applies alike.
    const size_t parent_path = path_.size();
    const size_t parent_lower = lower_.size();
    AppendSubdirPath(path_, frame.names.back());
    AppendSubdirPath(lower_, frame.lower_names.back());
    if (!EnterSubdir(frame, ino)) {
      path_.resize(parent_path);
      lower_.resize(parent_lower);
    }
  }

  // Enters the subdirectory of `parent` that the walk's path names now, unless the mount
  // rules pass it over or the parent is lost; false when it does not.
  bool EnterSubdir(const Frame& parent, ino_t ino) {
    if (mounts_.Known() && (check_generation_ || mounts_.CrossingAt(path_) != MountRules::Crossing::kNone)) {
      RenewMountsIfChanged();
    }
    if (mounts_.PassOver(path_)) return false;
    const int fd = DeepestFd();
    if (fd < 0) return false;  // the directory was lost: what lies below it stays unwalked
    return Enter(parent.count + 1, fd, parent.names.back(), path_, false, ino);
  }

  // Queues the deepest directory for matching, in the order directories finish, and
  // leaves it. Against no blacklist, or one without rows, a directory matches nothing and
  // leaves no trace, so it is not queued.
  void Finish() {
    Frame& frame = frames_.back();
    std::shared_ptr<const config::BlackList> list = system_.blacklist();
    if (list && !list->QueryDiskIllegalSoftware.Rows.empty()) {
      // A directory without names matches nothing, so needs no descriptor.
      const int fd = frame.names.empty() ? -1 : DeepestFd();
      if (fd >= 0) Release(frames_.size() - 1);
      if (broken_off_) return;
      Queue(std::move(list), frame, fd);
    }
    Close(Release(frames_.size() - 1));
    if (frame.on_path) on_path_.erase({frame.id.dev, frame.id.ino});
    frames_.pop_back();
    path_.resize(frames_.empty() ? 0 : frames_.back().path_size);
    lower_.resize(frames_.empty() ? 0 : frames_.back().lower_size);
    identified_ = std::min(identified_, frames_.size());
    if (finished_names_ >= kNamesPerMatchBatch || held_for_matching_ >= kHeldForMatching) MatchFinished();
  }

  // Queues the deepest directory, whose path the walk's path is, for matching with `fd`.
  void Queue(std::shared_ptr<const config::BlackList> list, Frame& frame, int fd) {
    const size_t bytes = path_.size() + lower_.size();
    const bool long_path = path_.size() > kLongestCopiedPath;
    if (long_path || finished_paths_.size() + bytes > kPathBytesPerMatchBatch) MatchFinished();
    Finished finished{std::move(list), finished_paths_.size(), path_.size(),
                      lower_.size(),   std::move(frame.names), std::move(frame.lower_names),
                      frame.id,        frame.identified,       fd};
    if (long_path) {
      Match(finished, DirNames{path_, lower_, finished.names, finished.lower_names});
      return;
    }
    finished_paths_ += path_;
    finished_paths_ += lower_;
    finished_names_ += finished.names.size();
    held_for_matching_ += fd >= 0;
    finished_.push_back(std::move(finished));
  }

  void MatchFinished() {
    const std::string_view paths = finished_paths_;
    for (const Finished& finished : finished_) {
      const std::string_view path = paths.substr(finished.path_at, finished.path_size);
      const std::string_view lower = paths.substr(finished.path_at + finished.path_size, finished.lower_size);
      Match(finished, DirNames{path, lower, finished.names, finished.lower_names});
    }
    finished_.clear();
    finished_paths_.clear();
    finished_names_ = 0;
    held_for_matching_ = 0;
  }

  // Matches one finished directory and lets its descriptor go.
  void Match(const Finished& finished, const DirNames& dir) {
    const auto identify = [&](const std::string& name) {
      if (finished.identified && name.empty()) return finished.id;
      return finished.fd < 0 ? EntryId{} : system_.identify(finished.fd, name);
    };
    matcher_.Match(finished.list, dir, result_, identify);
    Close(finished.fd);
  }

  // Makes `fd` the descriptor of frame `index`, giving up another when the budget is spent.
  void Hold(size_t index, int fd) {
    if (held_.size() == kHeldOnPath) {
      const size_t victim = Victim(index);
      Frame& evicted = frames_[victim];
      // Opening it again is checked against this identity.
      if (!evicted.identified) Identified(evicted, system_.identify(evicted.fd, ""));
      Close(Release(victim));
    }
    frames_[index].fd = fd;
    held_.insert(std::upper_bound(held_.begin(), held_.end(), index), index);
  }

  // The frame whose descriptor to give up for frame `index`'s: the shallowest one below
  // the root that was not opened again where HeldOnTheWay wants it, or failing that the
  // shallowest one below the root. Going down, the walk so keeps the deepest directories;
  // going up again, those the spacing wants.
  size_t Victim(size_t index) const {
    const size_t deepest = frames_.size() - 1;
    for (const size_t held : held_) {
      if (held != 0 && held != index && !(frames_[held].reopened && HeldOnTheWay(held, deepest))) return held;
    }
    return held_[1] != index ? held_[1] : held_[2];
  }

  // Takes frame `index`'s descriptor out of the walk's hold and gives it to the caller.
  int Release(size_t index) {
    const int fd = std::exchange(frames_[index].fd, -1);
    if (fd >= 0) held_.erase(std::lower_bound(held_.begin(), held_.end(), index));
    return fd;
  }

  void Close(int fd) {
    if (fd >= 0) system_.close(fd);
  }

  // The descriptor of the deepest directory. When it was given up, the directories from
  // the deepest one still held down to it are opened again one by one, each checked to
  // be the directory first seen there, and kept where HeldOnTheWay wants them. -1 when that
  // fails: the directory is then lost.
  int DeepestFd() {
    const size_t deepest = frames_.size() - 1;
    if (frames_[deepest].fd >= 0) return frames_[deepest].fd;
    if (frames_[deepest].lost) return -1;
    const size_t held = held_.back();  // the root's is always held
    for (size_t i = held + 1; i <= deepest; ++i) {
      const int fd = OpenAgain(frames_[i - 1], i);
      if (fd < 0) {
        // Nothing below a directory that is gone can be reached either.
        for (size_t below = i; below <= deepest; ++below) frames_[below].lost = true;
        return -1;
      }
      frames_[i].reopened = true;
      Hold(i, fd);
      if (i - 1 > held && frames_[i - 1].fd >= 0 && !HeldOnTheWay(i - 1, deepest)) Close(Release(i - 1));
    }
    return frames_[deepest].fd;
  }

  // Opens frame `index` in its parent once more; -1 (with a warning, or the walk broken
  // off) unless that gives the directory first seen there.
  int OpenAgain(const Frame& parent, size_t index) {
    const Frame& frame = frames_[index];
    const std::string_view path(path_.data(), frame.path_size);
    const bool same_mount = mounts_.Known() && !frame.mount_point;
    // Where a listing could not refuse a directory with something mounted on it, neither
    // can this open: the table, read again if it changed, must not name the directory. A
    // mount point is opened across by design: the table must not now name a file system
    // to pass over there (a user's FUSE mount stacked on their own tmpfs directory).
    if (mounts_.Known() && (frame.mount_point || check_generation_)) {
      RenewMountsIfChanged();
      const bool named = mounts_.Names(path);
      if (frame.mount_point ? named && mounts_.CrossingAt(path) == MountRules::Crossing::kNone : named) {
        log::Warnf("directory left unwalked, a file system was mounted on it while the walk was below it: %s", path);
        return -1;
      }
    }
    const std::string& name = parent.names.back();
    int fd = system_.open(parent.fd, name, same_mount);
    if (fd < 0) fd = system_.open(parent.fd, name, same_mount);
    if (fd < 0) {
      if (IsExhaustion(errno)) {
        broken_off_ = SysError("open", path, errno);
      } else {
        log::Warnf("directory left unwalked, it cannot be opened again: %v", SysError("open", path, errno));
      }
      return -1;
    }
    const EntryId id = system_.identify(fd, "");
    if (id.dev != frame.id.dev || id.ino != frame.id.ino) {
      system_.close(fd);
      log::Warnf("directory left unwalked, it was replaced while the walk was below it: %s", path);
      return -1;
    }
    return fd;
  }

  ResultMap& result_;
  const bool full_;
  const WalkSystem& system_;
  WalkProgress& progress_;
  const std::string root_;  // as the caller named it, for the mount rules
  uint64_t generation_;     // of the mount table that mounts_ was read from
  MountRules mounts_;       // read before the walk opens anything, and again as it changes
  // Whether a directory is opened only after the mount table is read again if it changed:
  // until a listing has shown that the system refuses directories with something mounted
  // on them, and for ever where it cannot (no openat2). There a file system mounted after
  // that look and before the open is still crossed into, and a FUSE server that never
  // answers then holds the walk: the window is the time between two system calls, which
  // openat2 closes.
  bool check_generation_ = true;
  Matcher matcher_;
  std::deque<Frame> frames_;
  std::string path_;                           // of the deepest frame
  std::string lower_;                          // Lower(path_)
  std::set<std::pair<dev_t, ino_t>> on_path_;  // the identified directories of frames_
  size_t identified_ = 0;                      // frames_ up to here have been identified where they could be
  std::vector<size_t> held_;                   // the frames that hold a descriptor, ascending
  std::vector<Finished> finished_;
  std::string finished_paths_;
  size_t finished_names_ = 0;
  size_t held_for_matching_ = 0;
  Error broken_off_;
};

EntryId Identify(int at, const std::string& name) {
  if (!name.empty()) return EntryId::At(at, name.c_str());
  struct stat status;
  return ::fstat(at, &status) == 0 ? EntryId::Of(status) : EntryId{};
}

}  // namespace

std::shared_ptr<const config::BlackList> StateRecordBlackList() { return config::Instance().BlackList.Load(); }

const WalkSystem& RealWalkSystem() {
  static const WalkSystem system{[](int at, const std::string& name, const std::string& path, ListMode mode) {
                                   return ListDir(at, name, path, mode);
                                 },
                                 [](int at, const std::string& name, bool same_mount) {
                                   bool unchecked;
                                   if (same_mount) return OpenOnSameMount(at, name.c_str(), unchecked);
                                   return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                                 },
                                 Identify,
                                 [](int fd) { ::close(fd); },
                                 [](const std::string&) { std::this_thread::sleep_for(kPause); },
                                 MountRules::ForRoot,
                                 MountTableGeneration};
  return system;
}

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full, const WalkSystem& system, Error& broken_off, WalkProgress& progress) {
  broken_off = Walk(result, full, system, path, progress).Run(count, dir, path, depth);
  return result;
}

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full, const WalkSystem& system, Error& broken_off) {
  WalkProgress progress;
  return walkDir(count, result, dir, path, depth, full, system, broken_off, progress);
}

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full, const WalkSystem& system) {
  Error ignored;
  return walkDir(count, result, dir, path, depth, full, system, ignored);
}

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path, int64_t depth,
                   bool full) {
  return walkDir(count, result, dir, path, depth, full, RealWalkSystem());
}

}  // namespace vorq::app
