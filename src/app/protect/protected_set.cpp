#include "src/app/protect/protected_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/base/sys_error.h"
#include "lib/base/unique_fd.h"
#include "src/app/protect/dpkg_packages.h"
#include "src/app/protect/mapped_paths.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

constexpr SystemPlace kSystemPlaces[] = {
    {"/etc/passwd", SystemPlace::kFile},
    {"/etc/shadow", SystemPlace::kFile},
    {"/etc/group", SystemPlace::kFile},
    {"/etc/gshadow", SystemPlace::kFile},
    {"/etc/fstab", SystemPlace::kFile},
    {"/etc/hostname", SystemPlace::kFile},
    {"/etc/machine-id", SystemPlace::kFile},
    {"/etc/resolv.conf", SystemPlace::kFile},
    {"/etc/ld.so.cache", SystemPlace::kFile},
    {"/etc/ld.so.conf", SystemPlace::kFile},
    {"/etc/ld.so.conf.d", SystemPlace::kTree},
    {"/etc/alternatives", SystemPlace::kLinks},
    {"/var/lib/dpkg", SystemPlace::kTree},
    {"/etc/apt", SystemPlace::kTree},
    // The trust store the agent's requests use when org_ca is not set, with what its
    // links lead to.
    {"/etc/ssl", SystemPlace::kTree},
    {"/usr/share/ca-certificates", SystemPlace::kTree},
    {"/usr/local/share/ca-certificates", SystemPlace::kTree},
    {"/lib/firmware", SystemPlace::kTree},
    {"/usr/lib/firmware", SystemPlace::kTree},
    {"/efi", SystemPlace::kTree},
    {"/boot", SystemPlace::kTree},
    {"/boot/efi", SystemPlace::kTree},
    {"/lib/modules", SystemPlace::kTree},
    {"/usr/lib/modules", SystemPlace::kTree},
};

// dpkg's files and the maps are small; a bound keeps a runaway one from taking the memory.
constexpr size_t kMaxText = size_t{64} << 20;

// The whole file; nothing with `error` set (errno, or EFBIG above the bound) when it
// cannot be read. Read to its end, since /proc files have no size.
std::optional<std::string> ReadText(const std::string& path, int& error) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    if (text.size() + static_cast<size_t>(n) > kMaxText) {
      error = EFBIG;
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

ProtectedSet::Key KeyOf(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// One line per path: PKG.list and the diversions file.
template <class Each>
void EachLine(std::string_view text, Each&& each) {
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == text.npos ? text.size() : newline + 1);
    if (!line.empty()) each(line);
  }
}

}  // namespace

std::span<const SystemPlace> SystemPlaces() { return kSystemPlaces; }

ProtectNotices& ProcessProtectNotices() {
  static ProtectNotices notices;
  return notices;
}

AgentPlaces AgentPlacesOf(const std::string& home, const config::Settings& settings) {
  // A file that is not there has no identity to protect: the set passes it over.
  return {home, {settings.file, settings.vendor_file}, settings.org_ca, settings.quarantine, settings.protect};
}

class ProtectedSetBuilder {
 public:
  ProtectedSetBuilder(const ProtectSystem& system, ProtectNotices& notices) : system_(system), notices_(notices) {}

  ProtectedSet Build(const AgentPlaces& agent) {
    Packages();
    for (const SystemPlace& place : system_.places) {
      const std::string path = system_.root + place.path;
      if (place.kind == SystemPlace::kFile) {
        AddPath(path, Reason("a file the system needs"));
      } else {
        AddTree(path, Reason("the directory " + std::string(place.path)), Reason("below " + std::string(place.path)));
      }
      if (place.kind == SystemPlace::kLinks) AddTargets(path, place.path);
    }
    Maps();
    if (!agent.home.empty()) {
      AddTree(agent.home, Reason("the agent's home " + agent.home), Reason("in the agent's home " + agent.home));
    }
    for (const std::string& file : agent.settings_files) {
      if (!file.empty()) AddPath(file, Reason("the agent's settings file " + file));
    }
    if (!agent.org_ca.empty()) AddPath(agent.org_ca, Reason("the roots the agent trusts (org_ca)"));
    if (!agent.quarantine.empty()) {
      AddTree(agent.quarantine, Reason("the quarantine " + agent.quarantine),
              Reason("in the quarantine " + agent.quarantine));
    }
    for (const std::string& path : agent.protect) {
      AddTree(path, Reason("in the protect setting: " + path), Reason("in the protect setting: below " + path));
    }
    return std::move(set_);
  }

 private:
  uint32_t Reason(std::string why) {
    set_.reasons_.push_back(std::move(why));
    return static_cast<uint32_t>(set_.reasons_.size() - 1);
  }
  // A problem makes the set incomplete; the first one is kept.
  void Problem(const std::string& what) {
    if (set_.problem_.empty()) set_.problem_ = what;
  }
  // The first reason given for an identity stays: a package's file keeps its package.
  // Identities come from what the kernel holds (EntryId::At): a listed path such as /home
  // may be a mount whose server no longer answers.
  void AddPath(const std::string& path, uint32_t reason) {
    for (const bool follow_link : {false, true}) {
      const EntryId id = EntryId::At(AT_FDCWD, path.c_str(), follow_link);
      if (id.type != 0) set_.ids_.emplace(ProtectedSet::Key::Of(id), reason);
    }
  }
  void AddTree(const std::string& path, uint32_t self, uint32_t below) {
    AddPath(path, self);
    const EntryId id = EntryId::At(AT_FDCWD, path.c_str(), true);
    if (id.type == S_IFDIR) set_.trees_.emplace(ProtectedSet::Key::Of(id), below);
  }
  // What each entry of `path` leads to.
  void AddTargets(const std::string& path, std::string_view shown) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (const EntryId id = EntryId::At(::dirfd(dir), entry->d_name, true); id.type != 0) {
        set_.ids_.emplace(ProtectedSet::Key::Of(id),
                          Reason("what " + std::string(shown) + "/" + std::string(name) + " leads to"));
      }
    }
    ::closedir(dir);
  }

  // A file of dpkg's; nothing when it is missing (a system without dpkg, a package
  // without a list), and a problem when it cannot be read.
  std::optional<std::string> DpkgFile(const std::string& name) {
    const std::string path = system_.root + system_.dpkg + "/" + name;
    int error = 0;
    std::optional<std::string> text = ReadText(path, error);
    if (!text && error != ENOENT) Problem(SysErrorText("read", path, error));
    return text;
  }

  void Packages() {
    const std::optional<std::string> status = DpkgFile("status");
    if (!status) {
      if (set_.problem_.empty() && !notices_.no_dpkg.exchange(true)) {
        log::Debugf("no %s/status: a system without dpkg, whose packages' files are not protected as such",
                    system_.dpkg);
      }
      return;
    }
    // Another package's file that a diversion moved aside lies where it was diverted to.
    struct Diversion {
      std::string_view to, by;
    };
    std::unordered_map<std::string_view, Diversion> diversions;
    const std::optional<std::string> diversion_text = DpkgFile("diversions");
    if (diversion_text) {
      std::string_view lines[3];
      int n = 0;
      EachLine(*diversion_text, [&](std::string_view line) {
        lines[n++] = line;
        if (n < 3) return;
        n = 0;
        diversions.emplace(lines[0], Diversion{lines[1], lines[2]});
      });
    }
    const std::vector<DpkgPackage> packages = ParseDpkgStatus(*status);
    for (const NeededPackage& needed : NeededPackages(packages, system_.own_package)) {
      const DpkgPackage& package = *needed.package;
      std::optional<std::string> list;
      if (!package.arch.empty()) list = DpkgFile("info/" + package.name + ":" + package.arch + ".list");
      if (!list) list = DpkgFile("info/" + package.name + ".list");
      ++set_.packages_;
      if (!list) continue;
      const uint32_t reason = Reason("file of " + needed.why);
      EachLine(*list, [&](std::string_view path) {
        ++set_.listed_paths_;
        AddPath(system_.root + std::string(path), reason);
        const auto diverted = diversions.find(path);
        if (diverted != diversions.end() && diverted->second.by != package.name) {
          AddPath(system_.root + std::string(diverted->second.to), reason);
        }
      });
    }
  }

  void Maps() {
    int error = 0;
    std::optional<std::string> init = ReadText(system_.init_maps, error);
    // Refused (a service without CAP_SYS_PTRACE) or absent is how this machine is; out
    // of descriptors or memory is not.
    if (!init && error != EACCES && error != EPERM && error != ENOENT) {
      Problem(SysErrorText("read", system_.init_maps, error));
    } else if (!init) {
      if (!notices_.no_init_maps.exchange(true)) {
        log::Warnf("%s; only the files the agent maps itself are protected as mapped, not those of process 1",
                   SysErrorText("read", system_.init_maps, error));
      }
    } else {
      const uint32_t reason = Reason("mapped by process 1");
      for (const std::string& path : MappedPaths(*init)) AddPath(path, reason);
    }
    const std::optional<std::string> own = ReadText(system_.own_maps, error);
    if (!own) {
      Problem(SysErrorText("read", system_.own_maps, error));
      return;
    }
    const uint32_t reason = Reason("mapped by the agent");
    for (const std::string& path : MappedPaths(*own)) AddPath(path, reason);
  }

  const ProtectSystem& system_;
  ProtectNotices& notices_;
  ProtectedSet set_;
};

ProtectedSet ProtectedSet::Read(const ProtectSystem& system, const AgentPlaces& agent, ProtectNotices& notices) {
  return ProtectedSetBuilder(system, notices).Build(agent);
}

std::string ProtectedSet::Why(int dir, const EntryId& id) {
  const auto found = ids_.find({static_cast<uint64_t>(id.dev), static_cast<uint64_t>(id.ino)});
  if (found != ids_.end()) return reasons_[found->second];
  struct stat status;
  const uint32_t inside = ::fstat(dir, &status) == 0 ? Inside(dir, KeyOf(status)) : Unknown();
  return inside == kNone ? std::string() : reasons_[inside];
}

uint32_t ProtectedSet::Unknown() {
  if (unknown_ == kNone) {
    reasons_.push_back("the directories above it could not be checked");
    unknown_ = static_cast<uint32_t>(reasons_.size() - 1);
  }
  return unknown_;
}

uint32_t ProtectedSet::Inside(int dir, Key key) {
  std::vector<Key> met;
  UniqueFd held;  // the directory being looked at, once above `dir`
  uint32_t verdict = kNone;
  for (int fd = dir;;) {
    if (const auto known = dirs_.find(key); known != dirs_.end()) {
      verdict = known->second;
      break;
    }
    met.push_back(key);
    if (const auto tree = trees_.find(key); tree != trees_.end()) {
      verdict = tree->second;
      break;
    }
    UniqueFd parent(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (!parent || ::fstat(parent.get(), &status) != 0) {
      verdict = Unknown();
      break;
    }
    if (KeyOf(status) == key) break;  // the root: nothing above it is protected
    held = std::move(parent);
    fd = held.get();
    key = KeyOf(status);
  }
  for (const Key& k : met) dirs_.emplace(k, verdict);
  return verdict;
}

}  // namespace vorq::app
