#include "src/app/walk/mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "lib/base/sys_error.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";

// Kernel and pseudo file systems. autofs is among them because opening its mount point
// would mount what it stands for.
constexpr std::string_view kNeverWalked[] = {
    "proc",      "sysfs",       "cgroup", "cgroup2", "devpts",   "devtmpfs",  "debugfs",
    "tracefs",   "securityfs",  "pstore", "bpf",     "configfs", "fusectl",   "mqueue",
    "hugetlbfs", "binfmt_misc", "autofs", "nsfs",    "efivarfs", "selinuxfs",
};

// File systems whose storage lies on other machines or is shared with them.
constexpr std::string_view kRemote[] = {
    "nfs",       "nfs4",   "cifs", "smb3",     "smbfs", "ncpfs",  "ceph",  "afs",  "9p",    "virtiofs",
    "glusterfs", "lustre", "coda", "orangefs", "gpfs",  "beegfs", "ocfs2", "gfs2", "davfs",
};

// Local file systems whose directories form a tree: going down from one never leads back
// to it or above it. A mount of one of these, whole and nowhere else, cannot lead into a
// loop by itself.
constexpr std::string_view kTrees[] = {
    "ext2",  "ext3",    "ext4", "xfs",      "btrfs", "tmpfs", "ramfs", "f2fs",    "vfat", "msdos",    "exfat",
    "ntfs3", "iso9660", "udf",  "squashfs", "erofs", "jffs2", "ubifs", "overlay", "jfs",  "reiserfs", "nilfs2",
};

// Local file systems whose directory reading goes on until the end or a full buffer.
constexpr std::string_view kFillingReads[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs"};

bool OneOf(std::string_view type, const auto& types) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The kernel writes space, tab, newline and backslash in a path as \ and three octal digits.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool ParseNumber(std::string_view text, long& value) {
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  return err == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; at <= line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// Whether `point` is `above` or lies below it.
bool AtOrBelow(std::string_view point, std::string_view above) {
  if (above == "/") return true;
  return point.starts_with(above) && (point.size() == above.size() || point[above.size()] == '/');
}

// The part of `point` after `root` ("/p/q"), or "" when `point` is not strictly below `root`.
std::string_view BelowRoot(std::string_view point, std::string_view root) {
  if (root == "/") return point.size() > 1 ? point : std::string_view();
  if (point.size() <= root.size() || !AtOrBelow(point, root)) return {};
  return point.substr(root.size());
}

// The whole of a file under /proc, whose size is known only by reading it.
Error ReadAll(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  char buffer[16 * 1024];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
  }
  const int error = errno;
  ::close(fd);
  return got < 0 ? SysError("read", path, error) : Error();
}

}  // namespace

std::vector<Mount> ParseMountInfo(std::string_view text) {
  // id parent major:minor root point options [optional fields...] - type source super-options
  constexpr size_t kFirstOptional = 6;
  std::vector<Mount> mounts;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::vector<std::string_view> fields = Fields(text.substr(at, end - at));
    at = end + 1;
    const auto dash = std::find(fields.begin() + std::min(fields.size(), kFirstOptional), fields.end(), "-");
    Mount mount;
    if (dash == fields.end() || dash + 1 == fields.end() || !ParseNumber(fields[0], mount.id) ||
        !ParseNumber(fields[1], mount.parent) || !fields[4].starts_with('/')) {
      continue;
    }
    mount.point = Unescape(fields[4]);
    mount.type = std::string(dash[1]);
    mount.device = std::string(fields[2]);
    mount.root = Unescape(fields[3]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::string PassOverReason(std::string_view type, bool walk_remote) {
  if (OneOf(type, kNeverWalked)) return std::string(type);
  const bool remote = OneOf(type, kRemote) || type == "fuse" || type.starts_with("fuse.");
  if (remote && !walk_remote) return std::string(type) + ", network or FUSE: VORQ_SCAN_REMOTE is not set";
  return "";
}

bool FillsReads(std::string_view type) { return OneOf(type, kFillingReads); }

uint64_t MountTableGeneration() {
  // Opened once and kept: the kernel reports each change once per open file, to the
  // first poll that asks, so every walk asks through this one under the lock.
  static const int fd = ::open(kMountInfo, O_RDONLY | O_CLOEXEC);
  static std::mutex mutex;
  static uint64_t generation = 0;
  if (fd < 0) return 0;
  const std::lock_guard lock(mutex);
  pollfd watch{fd, POLLPRI, 0};
  if (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR))) ++generation;
  return generation;
}

MountRules::MountRules(const std::vector<Mount>& mounts, const std::string& root, const std::string& real_root,
                       bool walk_remote) {
  std::unordered_map<long, size_t> by_id;
  for (size_t i = 0; i < mounts.size(); ++i) by_id.emplace(mounts[i].id, i);
  // Whether mount `upper` lies on mount `lower`, directly or through others.
  const auto lies_on = [&](size_t upper, size_t lower) {
    size_t at = upper;
    for (size_t steps = 0; steps < mounts.size(); ++steps) {  // bounded, whatever loops the table holds
      const auto parent = by_id.find(mounts[at].parent);
      if (parent == by_id.end()) return false;
      at = parent->second;
      if (at == lower) return true;
    }
    return false;
  };
  std::unordered_map<std::string_view, int> mounts_of_device;
  for (const Mount& mount : mounts) ++mounts_of_device[mount.device];
  const auto on_tree = [&](const Mount& mount) {
    return OneOf(mount.type, kTrees) && mount.root == "/" && mounts_of_device[mount.device] == 1;
  };
  const auto hidden = [&](size_t i) {
    for (size_t j = i + 1; j < mounts.size(); ++j) {
      if (AtOrBelow(mounts[i].point, mounts[j].point) && !lies_on(i, j)) return true;
    }
    return false;
  };
  known_ = true;
  const std::string prefix = root == "/" ? "" : root;
  for (size_t i = 0; i < mounts.size(); ++i) {
    const bool above_root = AtOrBelow(real_root, mounts[i].point);
    const std::string_view below = BelowRoot(mounts[i].point, real_root);
    if ((!above_root && below.empty()) || hidden(i)) continue;
    if (above_root) {
      root_on_tree_ = on_tree(mounts[i]);  // the last one seen is the one the root lies on
      root_fills_reads_ = FillsReads(mounts[i].type);
      continue;
    }
    const std::string path = prefix + std::string(below);
    longest_ = std::max(longest_, path.size());
    std::string reason = PassOverReason(mounts[i].type, walk_remote);
    if (reason.empty()) {
      crossings_[path] = Walked{on_tree(mounts[i]), FillsReads(mounts[i].type)};
    } else {
      reasons_[path] = std::move(reason);
    }
  }
}

MountRules MountRules::ForRoot(const std::string& root, bool walk_remote) {
  const std::unique_ptr<char, decltype(&std::free)> real_root(::realpath(root.c_str(), nullptr), &std::free);
  if (!real_root) return MountRules();  // the walk reports a root it cannot open
  std::string text;
  if (const Error err = ReadAll(kMountInfo, text)) {
    log::Warnf("mount table unreadable, every mount point is walked: %+v", err);
    return MountRules();
  }
  return MountRules(ParseMountInfo(text), root, real_root.get(), walk_remote);
}

bool MountRules::Renew(MountRules newer) {
  if (!newer.Known()) return false;
  newer.passed_over_ = std::move(passed_over_);
  *this = std::move(newer);
  return true;
}

MountRules::Crossing MountRules::CrossingAt(std::string_view dir) const {
  if (dir.size() > longest_) return Crossing::kNone;
  const auto found = crossings_.find(dir);
  if (found == crossings_.end()) return Crossing::kNone;
  return found->second.tree ? Crossing::kTree : Crossing::kOther;
}

bool MountRules::Names(std::string_view dir) const {
  return dir.size() <= longest_ && (crossings_.contains(dir) || reasons_.contains(dir));
}

bool MountRules::FillsReadsAt(std::string_view dir) const {
  if (dir.size() > longest_) return false;
  const auto found = crossings_.find(dir);
  return found != crossings_.end() && found->second.fills_reads;
}

bool MountRules::PassOver(std::string_view dir) {
  if (reasons_.empty() || dir.size() > longest_) return false;
  const auto found = reasons_.find(dir);
  if (found == reasons_.end()) return false;
  passed_over_.emplace_back(dir, found->second);
  return true;
}

std::string MountRules::Summary() const {
  std::string line;
  for (const auto& [point, why] : passed_over_) {
    line += line.empty() ? "mount points passed over: " : ", ";
    line += point + " (" + why + ")";
  }
  return line;
}

}  // namespace vorq::app
