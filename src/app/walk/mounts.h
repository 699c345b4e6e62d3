// Which mount points a walk passes over. Kernel file systems hold no installed software
// and /sys alone would give false findings; a network file system can stall the walk for
// ever and is storage that other machines share. The decision is made from the mount
// table before a mount point is opened, so that a stalled server is never asked and an
// automount is never triggered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorq::app {

// One line of /proc/self/mountinfo, as far as the walk needs it.
struct Mount {
  long id = 0;
  long parent = 0;     // the mount this one sits on
  std::string point;   // absolute from the process's root, escapes such as \040 undone
  std::string type;    // "proc", "nfs4", "fuse.sshfs" ...
  std::string device;  // "major:minor" of the file system
  std::string root;    // the directory of that file system mounted here: "/" unless a bind mount
  friend bool operator==(const Mount&, const Mount&) = default;
};

// The mounts of a mountinfo text in its order, oldest first; lines that do not have the
// form are left out.
std::vector<Mount> ParseMountInfo(std::string_view text);

// Why a file system of `type` is not walked, or "" when it is: kernel and pseudo file
// systems never are; network file systems and FUSE (but not fuseblk, a local disk) only
// when `walk_remote`.
std::string PassOverReason(std::string_view type, bool walk_remote);

// Whether every read of a directory on a file system of `type` is filled as far as the
// buffer allows, so that one which is not was the last: true for the common local disk
// and memory file systems, whose directory reading has always worked so, and false for
// every other, FUSE and network file systems among them, which may answer in pieces.
bool FillsReads(std::string_view type);

// A number that changes whenever this process's mount table does: a watch on
// /proc/self/mountinfo, which the kernel marks with POLLPRI at every change, asked without
// waiting. 0 for ever where that file cannot be opened. Shared by every walk of the process.
uint64_t MountTableGeneration();

class MountRules {
 public:
  // How a walk's subdirectory lies in the mount table.
  enum class Crossing {
    kNone,   // not a mount point: on its parent's file system
    kTree,   // a mount point of a local file system mounted nowhere else, whole
    kOther,  // a mount point that may lead back up the path: a bind mount, a file system
             // mounted twice, or one (FUSE, network, unknown) that may show any directory anywhere
  };

  // Passes nothing over and knows no mount table.
  MountRules() = default;
  // The mount points strictly below the walk's root that `mounts` says not to walk. The walk
  // names them from `root` as given, while the table names them from `real_root`, the same
  // directory with its links resolved. Where mounts stack, the one mounted last is seen;
  // a mount hidden under a later one on a directory above it is not.
  MountRules(const std::vector<Mount>& mounts, const std::string& root, const std::string& real_root, bool walk_remote);
  // The rules of this process's mount table as it is now for a walk from `root`;
  // `walk_remote` is the scan_remote setting as the caller read it. Without a readable
  // table (no /proc in a chroot) a warning is logged and nothing is passed over.
  static MountRules ForRoot(const std::string& root, bool walk_remote);
  // Takes the table of `newer`, read later for the same walk, and keeps what was passed
  // over so far. A `newer` without a table (it could not be read) changes nothing and
  // gives false: in the middle of a walk, a table that cannot be read is not a table
  // without mounts.
  bool Renew(MountRules newer);

  // Whether the rules come from a mount table at all.
  bool Known() const { return known_; }
  // Whether the file system the root lies on is one where, as on a kTree mount, a walk down
  // from the root cannot meet a directory twice without crossing a mount point.
  bool RootOnTree() const { return root_on_tree_; }
  // What the walk's subdirectory `dir` is in the table; kNone for a directory the table does
  // not name, and for every directory without a table (see Known).
  Crossing CrossingAt(std::string_view dir) const;
  // Whether the table names the walk's subdirectory `dir` as a mount point, walked or not.
  bool Names(std::string_view dir) const;
  // FillsReads for the file system the root lies on, and for the one mounted at the walk's
  // subdirectory `dir` (false where the table names no mount there).
  bool RootFillsReads() const { return root_fills_reads_; }
  bool FillsReadsAt(std::string_view dir) const;

  // Whether the walk passes over its subdirectory `dir`; those it does are remembered.
  bool PassOver(std::string_view dir);
  // "mount points passed over: /proc (proc), ..." for the walk so far, "" when none.
  std::string Summary() const;
  size_t passed_over() const { return passed_over_.size(); }

 private:
  bool known_ = false;
  bool root_on_tree_ = false;
  bool root_fills_reads_ = false;
  struct Walked {
    bool tree;  // kTree rather than kOther
    bool fills_reads;
  };
  // Found by a path's view as well as by the path itself.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
  };
  template <class T>
  using ByPath = std::unordered_map<std::string, T, PathHash, std::equal_to<>>;

  ByPath<std::string> reasons_;  // walk path -> why
  ByPath<Walked> crossings_;     // walk path -> what is mounted there
  // The longest path in either: a longer one is looked up without reading it, so that the
  // directories of a deep tree cost nothing here.
  size_t longest_ = 0;
  std::vector<std::pair<std::string, std::string>> passed_over_;
};

}  // namespace vorq::app
