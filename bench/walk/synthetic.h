// Deterministic synthetic file trees and blacklists for measuring the walk: the same seed
// gives the same names and rows on every machine.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/config/blacklist.h"

namespace vorq::bench {

// mt19937's output is fixed by the standard; the library's distributions are not.
class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool Percent(uint32_t p) { return Below(100) < p; }

 private:
  std::mt19937 rng_;
};

// A tree as relative paths; every directory comes after its parent.
struct TreeLayout {
  std::vector<std::string> dirs;
  std::vector<std::string> files;
};

// `dirs` directories (no deeper than `max_depth` below the root) and `entries` entries in
// all. Names mix letter cases, some hold non-ASCII letters, some directories begin with ".".
TreeLayout MakeTreeLayout(Random& random, size_t dirs, size_t entries, int max_depth);

// `rows` rows of 1 to 3 pieces, in any letter case: four in five are names made like the
// tree's that it does not hold, the rest a name or a parent and name from `layout`. One
// row in ten requires all its pieces.
config::BlackList MakeBlackList(Random& random, const TreeLayout& layout, size_t rows);

// The blacklist as the organisation server sends it.
std::string BlackListJson(const config::BlackList& list);

}  // namespace vorq::bench
