// What the agent never removes, whatever a blacklist says: the files the system needs to
// run and those the agent needs to undo a mistake. One wrong row pushed to a whole fleet
// ("libc.so.6", ".so") would otherwise take the system, and the agent's way back, off
// every device at once.
//
// Everything is held by identity (device, inode), never by path text: on a merged-/usr
// system dpkg lists /bin/bash where the walk finds /usr/bin/bash, and the walk names the
// entries of "/" "//etc". A listed path counts with its own identity (a link is removed as
// itself) and with its target's.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/app/walk/entry_id.h"
#include "src/config/settings.h"

namespace vorq::app {

// A path of the system that is protected.
struct SystemPlace {
  enum Kind {
    kFile,   // the entry alone
    kTree,   // the directory and everything below it
    kLinks,  // a tree of links (/etc/alternatives): also what each of them leads to
  };
  const char* path;
  Kind kind;
};

// The files and directories no package lists that the system needs.
std::span<const SystemPlace> SystemPlaces();

// Where the set is read from: the real system by default, fixture files in tests.
struct ProtectSystem {
  // Put before every system path (dpkg's files, the fixed places and what they list);
  // empty for the real system.
  std::string root;
  std::string dpkg = "/var/lib/dpkg";  // status, diversions, info/PKG.list
  std::string own_package = "vorq";
  // The maps of process 1 and of the agent, read as they are (not below `root`).
  std::string init_maps = "/proc/1/maps";
  std::string own_maps = "/proc/self/maps";
  std::span<const SystemPlace> places = SystemPlaces();
};

// The agent's own files, as its settings and home give them; empty ones are passed over.
struct AgentPlaces {
  std::string home;
  std::vector<std::string> settings_files;  // the settings file and the package's defaults file
  std::string org_ca;
  std::string quarantine;
  std::vector<std::string> protect;  // the protect setting: each with all below it
};

// The agent's own files for the home `home` and the reading `settings`: the agent and its
// dry run name them alike.
AgentPlaces AgentPlacesOf(const std::string& home, const config::Settings& settings);

// What is said only once per process: a system without dpkg, a process 1 whose maps
// cannot be read.
struct ProtectNotices {
  std::atomic<bool> no_dpkg{false};
  std::atomic<bool> no_init_maps{false};
};
ProtectNotices& ProcessProtectNotices();

class ProtectedSet {
 public:
  // Reads the set. Without dpkg's status file the package part is empty (said once at
  // debug level); when process 1's maps cannot be read only the agent's are used (one
  // warning, once). A file of dpkg's that exists but cannot be read leaves the set
  // incomplete (see problem()).
  static ProtectedSet Read(const ProtectSystem& system, const AgentPlaces& agent,
                           ProtectNotices& notices = ProcessProtectNotices());

  // Why the entry `id` of the open directory `dir` is protected, for the log line
  // "it is protected (file of the essential package bash)"; empty when it is not. The
  // directories above `dir` are found through "..", so whatever path led to it, a
  // protected tree is known by its identity. Each directory's verdict is kept for the
  // next finding in it.
  std::string Why(int dir, const EntryId& id);

  // Empty when every file the set is read from could be read; else what failed, and then
  // nothing the system may need should be removed on the strength of the set.
  const std::string& problem() const { return problem_; }

  // Identities held, counting a path's own and its target's once when they are one.
  size_t size() const { return ids_.size(); }
  size_t packages() const { return packages_; }
  size_t listed_paths() const { return listed_paths_; }

  struct Key {
    uint64_t dev, ino;
    static Key Of(const EntryId& id) { return {static_cast<uint64_t>(id.dev), static_cast<uint64_t>(id.ino)}; }
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<uint64_t>()(k.ino * 31 + k.dev); }
  };

 private:
  friend class ProtectedSetBuilder;
  static constexpr uint32_t kNone = UINT32_MAX;

  // The reason of the directory `dir` (identity `key`) as a place below which all is
  // protected, or kNone.
  uint32_t Inside(int dir, Key key);
  // The reason of a finding whose directories above could not be looked at: protected,
  // since nothing says it may go.
  uint32_t Unknown();

  std::vector<std::string> reasons_;
  std::unordered_map<Key, uint32_t, KeyHash> ids_;    // entry -> reason
  std::unordered_map<Key, uint32_t, KeyHash> trees_;  // directory -> reason of what is below it
  std::unordered_map<Key, uint32_t, KeyHash> dirs_;   // verdicts of directories met so far
  uint32_t unknown_ = kNone;
  std::string problem_;
  size_t packages_ = 0;
  size_t listed_paths_ = 0;
};

}  // namespace vorq::app
