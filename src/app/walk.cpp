#include "src/app/walk.h"

#include <chrono>
#include <memory>
#include <thread>

#include "src/app/lower_case.h"
#include "src/app/matcher.h"
#include "src/app/mounts.h"
#include "src/app/walk_path.h"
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
  size_t next = 0;  // the next entry to handle
};

// A finished directory waiting to be matched against the blacklist that the state
// record held when it finished.
struct Finished {
  std::shared_ptr<const config::BlackList> list;
  Names dir;
};

class Walk {
 public:
  Walk(ResultMap& result, bool full, const WalkSystem& system) : result_(result), full_(full), system_(system) {}

  void Run(int64_t count, const std::string& dir, const std::string& path, int64_t depth) {
    std::string listed = dir;
    if (depth == 0 && dir.find(':') != std::string::npos) listed += '/';
    // The caller's directory may be a link (a root given as one); nothing below it is followed.
    Enter(count, listed, path, Lower(path), true);
    while (!frames_.empty()) Step();
    MatchFinished();
  }

 private:
  void Enter(int64_t count, const std::string& dir, std::string path, std::string lower_path, bool follow_link) {
    if (count > kLevelsBetweenPauses) {
      system_.pause(dir);
      count = 0;
    }
    Frame& frame = frames_.emplace_back();
    frame.dir.path = std::move(path);
    frame.dir.lower_path = std::move(lower_path);
    frame.count = count;
    frame.entries = system_.list(dir, follow_link);
  }

  // Handles the next entry of the deepest directory, or queues it for matching and leaves it.
  void Step() {
    Frame& frame = frames_.back();
    if (frame.next == frame.entries.size()) {
      Finish(frame);
      frames_.pop_back();
      return;
    }
    DirEntry& entry = frame.entries[frame.next++];
    std::string subdir;
    if (entry.is_dir) {
      subdir = SubdirPath(frame.dir.path, entry.name);
      if (!full_ && (subdir == "/tmp" || entry.name.starts_with('.'))) return;
    }
    frame.dir.lower_names.push_back(Lower(entry.name));
    frame.dir.names.push_back(std::move(entry.name));
    if (entry.is_dir && !(system_.pass_over && system_.pass_over(subdir))) {
      // Lower() keeps "/" and no other text lowers to it, so the root rule applies alike.
      // `frame` is not used past this point: entering may move it.
      std::string lower_subdir = SubdirPath(frame.dir.lower_path, frame.dir.lower_names.back());
      Enter(frame.count + 1, subdir, subdir, std::move(lower_subdir), false);
    }
  }

  // Queues the directory for matching, in the order directories finish. Against no
  // blacklist, or one without rows, a directory matches nothing and leaves no trace, so
  // it is not queued.
  void Finish(Frame& frame) {
    std::shared_ptr<const config::BlackList> list = config::Instance().BlackList.Load();
    if (!list || list->QueryDiskIllegalSoftware.Rows.empty()) return;
    finished_names_ += frame.dir.names.size();
    finished_.push_back(Finished{std::move(list), std::move(frame.dir)});
    if (finished_names_ >= kNamesPerMatchBatch) MatchFinished();
  }

  void MatchFinished() {
    for (const Finished& finished : finished_) matcher_.Match(finished.list, finished.dir.View(), result_);
    finished_.clear();
    finished_names_ = 0;
  }

  ResultMap& result_;
  const bool full_;
  const WalkSystem& system_;
  Matcher matcher_;
  std::vector<Frame> frames_;
  std::vector<Finished> finished_;
  size_t finished_names_ = 0;
};

}  // namespace

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path,
                   int64_t depth, bool full, const WalkSystem& system) {
  Walk(result, full, system).Run(count, dir, path, depth);
  return result;
}

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path,
                   int64_t depth, bool full) {
  MountRules mounts = MountRules::ForRoot(path);
  const WalkSystem system{dirents, [](const std::string&) { std::this_thread::sleep_for(kPause); },
                          [&mounts](const std::string& subdir) { return mounts.PassOver(subdir); }};
  walkDir(count, result, dir, path, depth, full, system);
  if (const std::string passed_over = mounts.Summary(); !passed_over.empty()) log::Info(passed_over);
  return result;
}

}  // namespace vorq::app
