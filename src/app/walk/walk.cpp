#include "src/app/walk/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "lib/base/sys_error.h"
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
// The descriptors one walk holds, whatever the depth: of directories on the current
// path (the root's among them), and of finished directories waiting to be matched, whose
// findings are identified through them.
constexpr size_t kHeldOnPath = 64;
constexpr size_t kHeldForMatching = 64;

// A directory's path and the names that take part in matching, with their lower-cased
// forms: what the matcher sees of it (DirNames), held for as long as it is needed.
struct Names {
  std::string path;
  std::string lower_path;
  std::vector<std::string> names;        // in listing order
  std::vector<std::string> lower_names;  // Lower() of each

  DirNames View() const { return DirNames{path, lower_path, names, lower_names}; }
};

// One directory on the way down: listed, its entries handled one by one, and queued for
// matching once the last of them (and the subtree below it) is done.
struct Frame {
  Names dir;
  int64_t count = 0;
  std::vector<DirEntry> entries;
  size_t next = 0;   // the next entry to handle
  std::string name;  // in its parent, to open it again by
  EntryId id;        // once `identified`: read through its first descriptor; type 0 when that failed
  bool identified = false;
  bool on_path = false;  // `id` is in the walk's on_path_
  // Its subdirectories are identified and checked for loops as they are entered, not only
  // those that are mount points (see Enter).
  bool watched = true;
  bool fills_reads = false;  // it lies on a file system where FillsReads holds
  int fd = -1;               // -1 while the walk does not hold it
  bool lost = false;         // it could not be opened again: its entries are not walked
};

// A finished directory waiting to be matched against the blacklist that the system gave
// when it finished.
struct Finished {
  std::shared_ptr<const config::BlackList> list;
  Names dir;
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
        mounts_(system.mounts ? system.mounts(path) : MountRules()) {}
  ~Walk() {
    for (const Frame& frame : frames_) Close(frame.fd);
    for (const Finished& finished : finished_) Close(finished.fd);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  Error Run(int64_t count, const std::string& dir, const std::string& path, int64_t depth) {
    std::string listed = dir;
    if (depth == 0 && dir.find(':') != std::string::npos) listed += '/';
    // The caller's directory may be a link (a root given as one); nothing below it is followed.
    Enter(count, AT_FDCWD, listed, listed, path, Lower(path), true, 0);
    while (!frames_.empty() && !broken_off_) Step();
    if (!broken_off_) MatchFinished();
    if (const std::string passed_over = mounts_.Summary(); !passed_over.empty()) log::Info(passed_over);
    progress_.PassedOver(mounts_.passed_over());
    return std::move(broken_off_);
  }

 private:
  // Lists `name` in the directory `at` and makes it the deepest frame, unless it is
  // already on the path above. `ino` is the inode number the parent's listing gave it.
  //
  // Reading the identity of every directory would cost a system call each. Only a mount
  // point can lead back up the path, so a directory is identified and checked against the
  // path when it is the root, a mount point in the table, or one the table does not know:
  // a directory whose "." the file system numbers otherwise than its parent's listing did
  // has something mounted on it. Below a mount point that may lead anywhere (a bind mount,
  // a file system mounted twice, FUSE) every directory is checked, and without a table
  // every directory is.
  void Enter(int64_t count, int at, const std::string& name, const std::string& listed, std::string path,
             std::string lower_path, bool follow_link, ino_t ino) {
    if (count > kLevelsBetweenPauses) {
      system_.pause(listed);
      count = 0;
    }
    // Where the table tells the file system, a listing can end at a short read (see ListMode):
    // on a directory that is not a mount point, only once its "." shows it on its parent's.
    const bool root = frames_.empty();
    const auto crossing = mounts_.Known() && !root ? mounts_.CrossingAt(listed) : MountRules::Crossing::kNone;
    ListMode mode{.follow_link = follow_link};
    if (mounts_.Known()) {
      if (root) {
        mode.short_read_ends = mounts_.RootFillsReads();
      } else if (crossing == MountRules::Crossing::kNone) {
        mode.short_read_ends = frames_.back().fills_reads && ino != 0;
        mode.self_ino = ino;
      } else {
        mode.short_read_ends = mounts_.FillsReadsAt(listed);
      }
    }
    Listing listing = system_.list(at, name, listed, mode);
    if (listing.exhausted) {
      Close(listing.fd);
      broken_off_ = SysError("list", listed, listing.exhausted);
      return;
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
          case MountRules::Crossing::kTree:
            watched = false;
            break;
          case MountRules::Crossing::kOther:
            break;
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
        return;
      }
    }
    Frame& frame = frames_.emplace_back();
    frame.dir.path = std::move(path);
    frame.dir.lower_path = std::move(lower_path);
    frame.count = count;
    frame.entries = std::move(listing.entries);
    frame.dir.names.reserve(frame.entries.size());
    frame.dir.lower_names.reserve(frame.entries.size());
    frame.name = name;
    frame.watched = watched;
    frame.fills_reads = mode.short_read_ends && !unknown_mount;
    if (check && listing.fd >= 0) Identified(frame, id);
    if (listing.fd >= 0) {
      progress_.Listed(frame.entries.size());
      Hold(frames_.size() - 1, listing.fd);
    }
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
    const ino_t ino = entry.ino;
    std::string subdir;
    if (entry.is_dir) {
      subdir = SubdirPath(frame.dir.path, entry.name);
      if (!full_ && (subdir == "/tmp" || entry.name.starts_with('.'))) return;
    }
    frame.dir.lower_names.push_back(Lower(entry.name));
    frame.dir.names.push_back(std::move(entry.name));
    if (!entry.is_dir || mounts_.PassOver(subdir)) return;
    // Every subdirectory that is not passed over by name is entered here.
    const int fd = DeepestFd();
    if (fd < 0) return;  // the directory was lost: what lies below it stays unwalked
    // Lower() keeps "/" and no other text lowers to it, so the root rule applies alike.
    // `frame` is not used past this point: entering may move it.
    std::string lower_subdir = SubdirPath(frame.dir.lower_path, frame.dir.lower_names.back());
    Enter(frame.count + 1, fd, frame.dir.names.back(), subdir, subdir, std::move(lower_subdir), false, ino);
  }

  // Queues the deepest directory for matching, in the order directories finish, and
  // leaves it. Against no blacklist, or one without rows, a directory matches nothing and
  // leaves no trace, so it is not queued.
  void Finish() {
    Frame& frame = frames_.back();
    std::shared_ptr<const config::BlackList> list = system_.blacklist();
    if (list && !list->QueryDiskIllegalSoftware.Rows.empty()) {
      // A directory without names matches nothing, so needs no descriptor.
      const int fd = frame.dir.names.empty() ? -1 : DeepestFd();
      if (fd >= 0) Release(frame);
      if (broken_off_) return;
      finished_names_ += frame.dir.names.size();
      held_for_matching_ += fd >= 0;
      finished_.push_back(Finished{std::move(list), std::move(frame.dir), frame.id, frame.identified, fd});
    }
    Close(Release(frame));
    if (frame.on_path) on_path_.erase({frame.id.dev, frame.id.ino});
    frames_.pop_back();
    identified_ = std::min(identified_, frames_.size());
    evict_from_ = std::min(evict_from_, std::max<size_t>(frames_.size(), 1));
    if (finished_names_ >= kNamesPerMatchBatch || held_for_matching_ >= kHeldForMatching) MatchFinished();
  }

  void MatchFinished() {
    for (const Finished& finished : finished_) {
      const auto identify = [&](const std::string& name) {
        if (finished.identified && name.empty()) return finished.id;
        return finished.fd < 0 ? EntryId{} : system_.identify(finished.fd, name);
      };
      matcher_.Match(finished.list, finished.dir.View(), result_, identify);
      Close(finished.fd);
    }
    finished_.clear();
    finished_names_ = 0;
    held_for_matching_ = 0;
  }

  // Makes `fd` the descriptor of frame `index`, giving up the one of the shallowest
  // frame below the root that holds one when the budget is spent.
  void Hold(size_t index, int fd) {
    if (held_on_path_ == kHeldOnPath) {
      while (frames_[evict_from_].fd < 0) ++evict_from_;
      Frame& evicted = frames_[evict_from_];
      // Opening it again is checked against this identity.
      if (!evicted.identified) Identified(evicted, system_.identify(evicted.fd, ""));
      Close(Release(evicted));
    }
    frames_[index].fd = fd;
    ++held_on_path_;
  }

  // Takes the frame's descriptor out of the walk's hold and gives it to the caller.
  int Release(Frame& frame) {
    const int fd = std::exchange(frame.fd, -1);
    held_on_path_ -= fd >= 0;
    return fd;
  }

  void Close(int fd) {
    if (fd >= 0) system_.close(fd);
  }

  // The descriptor of the deepest directory. When it was given up, the directories from
  // the deepest one still held down to it are opened again one by one, each checked to
  // be the directory first seen there. -1 when that fails: the directory is then lost.
  int DeepestFd() {
    const size_t deepest = frames_.size() - 1;
    if (frames_[deepest].fd >= 0) return frames_[deepest].fd;
    if (frames_[deepest].lost) return -1;
    size_t held = deepest;
    while (held > 0 && frames_[held].fd < 0) --held;
    evict_from_ = 1;
    for (size_t i = held + 1; i <= deepest; ++i) {
      Frame& frame = frames_[i];
      const int fd = OpenAgain(frames_[i - 1].fd, frame);
      if (fd < 0) {
        // Nothing below a directory that is gone can be reached either.
        for (size_t below = i; below <= deepest; ++below) frames_[below].lost = true;
        return -1;
      }
      Hold(i, fd);
    }
    return frames_[deepest].fd;
  }

  // Opens `frame` in its parent `at` once more; -1 (with a warning, or the walk broken
  // off) unless that gives the directory first seen there.
  int OpenAgain(int at, const Frame& frame) {
    const std::string& path = frame.dir.path;
    int fd = system_.open(at, frame.name);
    if (fd < 0) fd = system_.open(at, frame.name);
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
  MountRules mounts_;  // read once, before the walk opens anything
  Matcher matcher_;
  std::vector<Frame> frames_;
  std::set<std::pair<dev_t, ino_t>> on_path_;  // the identified directories of frames_
  size_t identified_ = 0;                      // frames_ up to here have been identified where they could be
  size_t held_on_path_ = 0;
  size_t evict_from_ = 1;  // no frame from 1 up to this one holds a descriptor
  std::vector<Finished> finished_;
  size_t finished_names_ = 0;
  size_t held_for_matching_ = 0;
  Error broken_off_;
};

EntryId Identify(int at, const std::string& name) {
  struct stat status;
  const int rc = name.empty() ? ::fstat(at, &status) : ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
  return rc == 0 ? EntryId::Of(status) : EntryId{};
}

}  // namespace

std::shared_ptr<const config::BlackList> StateRecordBlackList() { return config::Instance().BlackList.Load(); }

const WalkSystem& RealWalkSystem() {
  static const WalkSystem system{[](int at, const std::string& name, const std::string& path, ListMode mode) {
                                   return ListDir(at, name, path, mode);
                                 },
                                 [](int at, const std::string& name) {
                                   return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                                 },
                                 Identify,
                                 [](int fd) { ::close(fd); },
                                 [](const std::string&) { std::this_thread::sleep_for(kPause); },
                                 MountRules::ForRoot};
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
