#include "src/app/piece_trie.h"

#include <algorithm>
#include <utility>

namespace vorq::app {

// Built level by level from the sorted reversed pieces: the keys below one node form a
// contiguous run, and a node's edges are the distinct next bytes of its run.
PieceTrie::PieceTrie(const std::vector<std::string>& pieces) {
  std::vector<std::pair<std::string, uint32_t>> keys;
  keys.reserve(pieces.size());
  for (uint32_t i = 0; i < pieces.size(); ++i) keys.emplace_back(std::string(pieces[i].rbegin(), pieces[i].rend()), i);
  std::sort(keys.begin(), keys.end());

  struct Run {
    uint32_t begin, end;  // keys sharing the node's bytes
    uint32_t depth;       // how many bytes they share
  };
  std::vector<Run> nodes{{0, static_cast<uint32_t>(keys.size()), 0}};
  for (size_t node = 0; node < nodes.size(); ++node) {
    auto [begin, end, depth] = nodes[node];
    edge_begin_.push_back(static_cast<uint32_t>(labels_.size()));
    piece_.push_back(kNone);
    // The run is sorted, so the key that ends here (at most one: pieces are distinct) comes first.
    if (begin < end && keys[begin].first.size() == depth) piece_.back() = keys[begin++].second;
    while (begin < end) {
      const char label = keys[begin].first[depth];
      uint32_t next = begin;
      while (next < end && keys[next].first[depth] == label) ++next;
      labels_.push_back(static_cast<unsigned char>(label));
      targets_.push_back(static_cast<uint32_t>(nodes.size()));
      nodes.push_back({begin, next, depth + 1});
      begin = next;
    }
  }
  edge_begin_.push_back(static_cast<uint32_t>(labels_.size()));
}

}  // namespace vorq::app
