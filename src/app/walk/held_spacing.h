// Which directories on a long way down from a root to keep a descriptor of, so that a
// directory above the deepest one is reached again from a kept one in a few opens,
// whatever the depth: the walk on its way back up, removal from one finding to the next.
#pragma once

#include <cstddef>

namespace vorq::app {

inline constexpr size_t kHeldSpacing = 8;

// Whether the directory `level` levels below the root is worth keeping while the deepest
// one is `deepest` levels down (level <= deepest): each of the kHeldSpacing deepest, each
// kHeldSpacing-th of the kHeldSpacing² deepest, each kHeldSpacing²-th of the kHeldSpacing³
// deepest and so on. That is about kHeldSpacing per power of kHeldSpacing in the depth (at
// most 43 at a depth of 100,000), and a directory from one to kHeldSpacing^(n+1) levels
// above the deepest lies at most kHeldSpacing^n levels below a kept one. Going up level
// by level and keeping what this wants of each directory opened again, a way is opened
// again about once per power of kHeldSpacing in its depth.
inline bool HeldOnTheWay(size_t level, size_t deepest) {
  const size_t distance = deepest - level;
  for (size_t step = 1;; step *= kHeldSpacing) {
    if (level % step != 0) return false;
    if (distance / kHeldSpacing < step) return true;
  }
}

}  // namespace vorq::app
