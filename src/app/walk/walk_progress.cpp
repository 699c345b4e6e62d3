#include "src/app/walk/walk_progress.h"

#include <utility>

#include "src/log/logger.h"

namespace vorq::app {

WalkProgress::WalkProgress(Clock now) : now_(std::move(now)), next_(now_() + kEvery) {}

void WalkProgress::Listed(size_t entries) {
  ++counts_.directories;
  counts_.entries += entries;
  const auto now = now_();
  if (now < next_) return;
  // A clock that jumped, or a directory that took minutes to list, gives one line, not a backlog.
  next_ = now + kEvery;
  log::Infof("scan under way: %d directories, %d entries so far", counts_.directories, counts_.entries);
}

}  // namespace vorq::app
