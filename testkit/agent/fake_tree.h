// A directory tree held in memory for the walk's tests, reached through the walk's seam.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/app/walk/walk.h"
#include "src/app/walk/walk_path.h"
#include "src/config/blacklist.h"

namespace vorq::testkit {

// A file system held in memory: the listing of each directory, keyed by the text the
// walk lists it under, and an identity for every entry. A directory without a listing
// lists as empty, as one that cannot be opened does. The walk reaches it through
// descriptors, the reference by text. The walk matches against the tree's blacklist.
class FakeTree {
 public:
  // Adds an entry and gives its identity.
  app::EntryId Add(const std::string& dir, const std::string& name, bool is_dir) {
    listings_[dir].push_back({name, is_dir});
    const app::EntryId id{1, ++last_ino_, static_cast<mode_t>(is_dir ? S_IFDIR : S_IFREG)};
    ids_[{dir, name}] = id;
    return id;
  }
  static app::EntryId RootId() { return app::EntryId{1, 1, S_IFDIR}; }
  // The identity the entry `name` of `dir` has now.
  app::EntryId IdAt(const std::string& dir, const std::string& name) const { return ids_.at({dir, name}); }
  void Unreadable(const std::string& dir) { listings_.erase(dir); }
  // Gives the entry `name` of `dir` another identity, as if it had been replaced.
  void Replace(const std::string& dir, const std::string& name) { ids_.at({dir, name}).ino = ++last_ino_; }
  // Gives the entry `name` of `dir` the identity `id` (of another directory, to make a loop).
  void SameAs(const std::string& dir, const std::string& name, const app::EntryId& id) { ids_.at({dir, name}) = id; }
  // The blacklist the walk matches against from now on.
  void UseBlackList(std::shared_ptr<const config::BlackList> list) { blacklist_ = std::move(list); }
  const std::shared_ptr<const config::BlackList>& blacklist() const { return blacklist_; }
  // Replaces the tree's blacklist when `dir` is listed.
  void SwapBlackListAt(std::string dir, std::shared_ptr<const config::BlackList> list) {
    swap_dir_ = std::move(dir);
    swap_to_ = std::move(list);
  }
  // Runs `action` when `dir` is listed.
  void At(std::string dir, std::function<void()> action) { actions_[std::move(dir)] = std::move(action); }
  // Makes the listing of `dir` fail with `error` on both attempts; an exhaustion breaks the walk off.
  void Fail(std::string dir, int error) { failures_[std::move(dir)] = error; }
  // Puts a file system on `dir` from now on: an open that must stay on the same mount
  // (ListMode::same_mount) is refused with EXDEV, as openat2 does, unless the tree plays a
  // system that cannot tell (CannotRefuseCrossings). Its listing stays the same.
  void MountOn(const std::string& dir) { mounted_.insert(dir); }
  void CannotRefuseCrossings() { refuses_crossings_ = false; }
  // The directories with a file system on them that the walk opened all the same.
  const std::vector<std::string>& opened_across() const { return opened_across_; }

  // The listing of `dir`, by its text.
  std::vector<app::DirEntry> List(const std::string& dir, bool follow_link) {
    EXPECT_EQ(follow_link, listed_.empty()) << dir;  // only the walk's own root may be a link
    listed_.push_back(dir);
    if (dir == swap_dir_) blacklist_ = swap_to_;
    if (const auto action = actions_.find(dir); action != actions_.end()) action->second();
    const auto it = listings_.find(dir);
    return it == listings_.end() ? std::vector<app::DirEntry>{} : it->second;
  }
  void Pause(const std::string& dir) { paused_.push_back(dir); }

  app::WalkSystem System() {
    app::WalkSystem system{
        [this](int at, const std::string& name, const std::string& path, app::ListMode mode) {
          const std::string dir = at == AT_FDCWD ? name : ChildOf(at, name);
          EXPECT_EQ(dir, path);
          app::Listing listing;
          listing.crossing_unchecked = mode.same_mount && !refuses_crossings_;
          if (!Cross(dir, mode.same_mount)) {
            listing.crossed = true;
            return listing;
          }
          listing.entries = List(dir, mode.follow_link);
          if (const auto failure = failures_.find(dir); failure != failures_.end()) {
            listing.entries.clear();
            if (app::IsExhaustion(failure->second)) listing.exhausted = failure->second;
          } else if (listings_.contains(dir)) {
            listing.fd = OpenAs(dir, at == AT_FDCWD ? RootId() : IdOf(at, name));
          }
          return listing;
        },
        [this](int at, const std::string& name, bool same_mount) {
          const std::string dir = ChildOf(at, name);
          if (!Cross(dir, same_mount)) {
            errno = EXDEV;
            return -1;
          }
          if (listings_.contains(dir)) return OpenAs(dir, IdOf(at, name));
          errno = ENOENT;
          return -1;
        },
        [this](int at, const std::string& name) { return name.empty() ? open_.at(at).id : IdOf(at, name); },
        [this](int fd) { EXPECT_EQ(open_.erase(fd), 1u) << fd; }, [this](const std::string& dir) { Pause(dir); }};
    system.blacklist = [this] { return blacklist_; };
    return system;
  }
  // Forgets what the last walk listed and where it paused.
  void Reset() {
    listed_.clear();
    paused_.clear();
  }
  const std::vector<std::string>& paused() const { return paused_; }
  // Descriptors the walk holds: none once it has returned.
  size_t open() const { return open_.size(); }
  size_t most_open() const { return most_open_; }

 private:
  struct Opened {
    std::string dir;
    app::EntryId id;
  };
  // Whether an open of `dir` goes on; one across a file system mounted there is noted.
  bool Cross(const std::string& dir, bool same_mount) {
    if (!mounted_.contains(dir)) return true;
    if (same_mount && refuses_crossings_) return false;
    opened_across_.push_back(dir);
    return true;
  }
  int OpenAs(const std::string& dir, const app::EntryId& id) {
    open_[next_fd_] = Opened{dir, id};
    most_open_ = std::max(most_open_, open_.size());
    return next_fd_++;
  }
  // The listing key of `name` in the open directory `at`.
  std::string ChildOf(int at, const std::string& name) const {
    const std::string& dir = open_.at(at).dir;
    return dir.ends_with('/') ? dir + name : app::SubdirPath(dir, name);
  }
  app::EntryId IdOf(int at, const std::string& name) const {
    const auto it = ids_.find({open_.at(at).dir, name});
    EXPECT_NE(it, ids_.end()) << name;
    return it == ids_.end() ? app::EntryId{} : it->second;
  }

  std::map<std::string, std::vector<app::DirEntry>> listings_;
  std::map<std::pair<std::string, std::string>, app::EntryId> ids_;
  ino_t last_ino_ = RootId().ino;
  std::shared_ptr<const config::BlackList> blacklist_;
  std::string swap_dir_;
  std::shared_ptr<const config::BlackList> swap_to_;
  std::map<std::string, std::function<void()>> actions_;
  std::map<std::string, int> failures_;
  std::set<std::string> mounted_;
  bool refuses_crossings_ = true;
  std::vector<std::string> opened_across_;
  std::vector<std::string> listed_;
  std::vector<std::string> paused_;
  std::map<int, Opened> open_;
  int next_fd_ = 100;
  size_t most_open_ = 0;
};

}  // namespace vorq::testkit
