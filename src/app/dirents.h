// Listing one directory for the walk, under a process-wide bound on directory reads.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vorq::app {

struct DirEntry {
  std::string name;
  bool is_dir = false;  // the entry itself, links not followed: a link is never a directory
};

// The most directories the whole process opens and lists at once, over all walks.
inline constexpr int kDirReadPermits = 20;

// The entries of `dir` in the order the file system lists them, without "." and "..".
// The type comes from the listing; only where it does not say is the entry's status read.
// An entry that vanishes meanwhile is left out. A failed open is logged ("读取目录") and
// tried once more; a second failure gives an empty list. A read that breaks off is logged
// ("读取所有条目") and gives the entries read so far. `follow_link` false refuses to open
// `dir` when it has turned into a symbolic link since it was listed.
std::vector<DirEntry> dirents(const std::string& dir, bool follow_link);

// The system calls behind one listing, so that tests can stand in for them. Several
// listings may call one instance at once. Errors are reported as the system calls report
// them: -1 with errno set. The listing does not own the instance.
class DirSystem {
 public:
  // A descriptor for listing `dir`; unless `follow_link`, a symbolic link is refused.
  virtual int Open(const std::string& dir, bool follow_link) = 0;
  // Fills `buffer` with records in the form of getdents64 and returns their size in
  // bytes, 0 once the listing is complete.
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
  virtual void Close(int fd) = 0;

 protected:
  ~DirSystem() = default;
};

// dirents through `system`, under the same process-wide bound. The status of an entry
// listed as DT_UNKNOWN is read relative to the descriptor `Open` returned.
std::vector<DirEntry> DirentsWith(DirSystem& system, const std::string& dir, bool follow_link);

// Whether the entry `name` of the open directory `dir_fd` is a directory, given the type
// the listing reported (DT_*); reads the status only for DT_UNKNOWN. Errors as errno.
struct EntryKind {
  bool is_dir = false;
  int error = 0;  // ENOENT: the entry has vanished
};
EntryKind KindOf(int dir_fd, const char* name, unsigned char listed_type);

}  // namespace vorq::app
