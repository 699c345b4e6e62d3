// Listing one directory for the walk, under a process-wide bound on directory reads.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vorq::app {

struct DirEntry {
  std::string name;
  bool is_dir = false;  // the entry itself, links not followed: a link is never a directory
  ino_t ino = 0;        // the inode number the listing gives
};

// The most directories the whole process opens and lists at once, over all walks.
inline constexpr int kDirReadPermits = 20;

// Whether `error` (an errno) means the process ran out of descriptors or memory: such a
// directory is not empty, it could not be looked at.
bool IsExhaustion(int error);

// One directory opened and listed.
struct Listing {
  int fd = -1;  // the open directory, now the caller's to close; -1 when it could not be opened
  std::vector<DirEntry> entries;
  ino_t self_ino = 0;  // the inode number the listing gives its "." entry; 0 without one
  // An errno for which IsExhaustion holds when opening or reading failed with it twice in
  // a row; the listing is then incomplete and worth nothing.
  int exhausted = 0;
  // Asked to stay on the same file system (ListMode::same_mount): `crossed` when a file
  // system is mounted on the directory, which was then neither opened nor logged;
  // `crossing_unchecked` when the system could not tell and opened it all the same.
  bool crossed = false;
  bool crossing_unchecked = false;
};

// How one directory is listed.
struct ListMode {
  bool follow_link = false;  // a symbolic link is followed rather than refused
  // The directory lies on a file system that fills every read as far as the buffer allows
  // (see FillsReads in mounts.h), so a read that leaves room for another entry was the
  // last: the listing ends there, without one more read to be told so. Elsewhere (FUSE,
  // network file systems) a read may stop short of the end.
  bool short_read_ends = false;
  // When not 0, a short read ends the listing only if the listing's "." has this inode
  // number: one that differs has a file system mounted on it that the caller did not know.
  ino_t self_ino = 0;
  // The directory is opened only while no file system is mounted on it (see
  // OpenOnSameMount), so that one mounted since the caller read the mount table is not
  // asked anything: a FUSE server that never answers would hold the open for ever.
  bool same_mount = false;
};

// The system calls behind one listing, so that tests can stand in for them. Several
// listings may call one instance at once. Errors are reported as the system calls report
// them: -1 with errno set. The listing does not own the instance.
class DirSystem {
 public:
  // A descriptor for listing `name` in the directory `at` (AT_FDCWD: `name` is a path of
  // its own); unless `follow_link`, a symbolic link is refused.
  virtual int Open(int at, const std::string& name, bool follow_link) = 0;
  // As Open without following a link, and only while no file system is mounted on the
  // directory, as OpenOnSameMount does. By default the system cannot tell, and says so.
  virtual int OpenOnSameMount(int at, const std::string& name, bool& unchecked) {
    unchecked = true;
    return Open(at, name, false);
  }
  // Fills `buffer` with records in the form of getdents64 and returns their size in
  // bytes, 0 once the listing is complete.
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
  virtual void Close(int fd) = 0;

 protected:
  ~DirSystem() = default;
};

// Opens the directory `name` in `at` for listing, never through a link, and only while no
// file system is mounted on it: -1 with errno EXDEV when one is (openat2 with
// RESOLVE_NO_XDEV). Where the kernel cannot tell (no openat2: before 5.6, under qemu-user,
// or forbidden by seccomp), for this call and every later one, it opens the directory all
// the same and sets `unchecked`.
int OpenOnSameMount(int at, const char* name, bool& unchecked);

// Opens `name` in the directory `at` and lists it as `mode` says, holding one of the
// process-wide permits meanwhile; `path` names the directory in log lines. The entries come in the
// order the file system lists them, without "." and "..". The type comes from the
// listing; only where it does not say is the entry's status read, relative to the new
// descriptor. An entry that vanishes meanwhile is left out. A failed open is logged
// ("读取目录") and tried once more; a second failure gives no descriptor and no entries. A
// directory refused for a file system mounted on it (ListMode::same_mount) is neither.
// A read that breaks off is logged ("读取所有条目") and gives the entries read so far,
// except that a read failing for lack of resources is tried once more first.
Listing ListDir(DirSystem& system, int at, const std::string& name, const std::string& path, ListMode mode);
Listing ListDir(int at, const std::string& name, const std::string& path, ListMode mode);

// The entries of the directory at path `dir`, opened, listed and closed as ListDir does.
std::vector<DirEntry> dirents(const std::string& dir, bool follow_link);
std::vector<DirEntry> DirentsWith(DirSystem& system, const std::string& dir, bool follow_link);

// Whether the entry `name` of the open directory `dir_fd` is a directory, given the type
// the listing reported (DT_*); reads the status only for DT_UNKNOWN. Errors as errno.
struct EntryKind {
  bool is_dir = false;
  int error = 0;  // ENOENT: the entry has vanished
};
EntryKind KindOf(int dir_fd, const char* name, unsigned char listed_type);

}  // namespace vorq::app
