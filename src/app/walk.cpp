#include "src/app/walk.h"

#include <chrono>
#include <thread>

#include "src/app/lower_case.h"
#include "src/app/matcher.h"
#include "src/app/walk_path.h"
#include "src/config/config.h"

namespace vorq::app {
namespace {

constexpr int64_t kLevelsBetweenPauses = 99;
constexpr auto kPause = std::chrono::milliseconds(10);

// One directory on the way down: listed, its entries handled one by one, and matched
// once the last of them (and the subtree below it) is done.
struct Frame {
  std::string path;
  std::string lower_path;
  int64_t count = 0;
  std::vector<DirEntry> entries;
  size_t next = 0;                       // the next entry to handle
  std::vector<std::string> names;        // the entries taking part in matching
  std::vector<std::string> lower_names;  // Lower() of each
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
  }

 private:
  void Enter(int64_t count, const std::string& dir, std::string path, std::string lower_path, bool follow_link) {
    if (count > kLevelsBetweenPauses) {
      system_.pause(dir);
      count = 0;
    }
    Frame& frame = frames_.emplace_back();
    frame.path = std::move(path);
    frame.lower_path = std::move(lower_path);
    frame.count = count;
    frame.entries = system_.list(dir, follow_link);
  }

  // Handles the next entry of the deepest directory, or matches and leaves it.
  void Step() {
    Frame& frame = frames_.back();
    if (frame.next == frame.entries.size()) {
      matcher_.Match(config::Instance().BlackList.Load(),
                     DirNames{frame.path, frame.lower_path, frame.names, frame.lower_names}, result_);
      frames_.pop_back();
      return;
    }
    DirEntry& entry = frame.entries[frame.next++];
    std::string subdir;
    if (entry.is_dir) {
      subdir = SubdirPath(frame.path, entry.name);
      if (!full_ && (subdir == "/tmp" || entry.name.starts_with('.'))) return;
    }
    frame.lower_names.push_back(Lower(entry.name));
    frame.names.push_back(std::move(entry.name));
    if (entry.is_dir) {
      // Lower() keeps "/" and no other text lowers to it, so the root rule applies alike.
      // `frame` is not used past this point: entering may move it.
      std::string lower_subdir = SubdirPath(frame.lower_path, frame.lower_names.back());
      Enter(frame.count + 1, subdir, subdir, std::move(lower_subdir), false);
    }
  }

  ResultMap& result_;
  const bool full_;
  const WalkSystem& system_;
  Matcher matcher_;
  std::vector<Frame> frames_;
};

}  // namespace

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path,
                   int64_t depth, bool full, const WalkSystem& system) {
  Walk(result, full, system).Run(count, dir, path, depth);
  return result;
}

ResultMap& walkDir(int64_t count, ResultMap& result, const std::string& dir, const std::string& path,
                   int64_t depth, bool full) {
  static const WalkSystem system{dirents, [](const std::string&) { std::this_thread::sleep_for(kPause); }};
  return walkDir(count, result, dir, path, depth, full, system);
}

}  // namespace vorq::app
