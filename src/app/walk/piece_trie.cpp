#include "src/app/walk/piece_trie.h"

#include <limits>

namespace vorq::app {

// Built level by level: the pieces below one node form a contiguous run of the sorted
// list, and a node's children are the distinct next bytes of its run. A run of one piece
// becomes a leaf that keeps the rest of the piece as it stands in the text.
PieceTrie::PieceTrie(const std::vector<std::string_view>& reversed) {
  // Room for the usual count of nodes, and no more: memory that is never used costs
  // nothing, while shrinking to fit would copy it all.
  nodes_.reserve(2 * reversed.size() + 1);
  piece_.reserve(nodes_.capacity());
  size_t bytes = 0;
  for (const std::string_view piece : reversed) bytes += piece.size();
  tails_.reserve(bytes);
  // Until a node is built, its run is [first, run_end[node]).
  std::vector<uint32_t> run_end;
  run_end.reserve(nodes_.capacity());
  nodes_.push_back(Node{0, 0, 0, 0});
  run_end.push_back(static_cast<uint32_t>(reversed.size()));
  piece_.push_back(kNone);
  size_t level_begin = 0;
  for (uint32_t depth = 0; level_begin < nodes_.size(); ++depth) {
    const size_t level_end = nodes_.size();
    for (size_t node = level_begin; node < level_end; ++node) {
      uint32_t begin = nodes_[node].first;
      const uint32_t end = run_end[node];
      if (end - begin == 0) {
        nodes_[node].flags = kLeaf;
        continue;
      }
      const std::string_view first = reversed[begin];
      if (end - begin == 1 && first.size() - depth <= std::numeric_limits<uint16_t>::max()) {
        nodes_[node] = Node{static_cast<uint32_t>(tails_.size()), static_cast<uint16_t>(first.size() - depth),
                            kLeaf | kPieceEnds, nodes_[node].label};
        piece_[node] = begin;
        tails_.append(first.rbegin(), first.rend() - depth);
        continue;
      }
      Node inner{static_cast<uint32_t>(nodes_.size()), 0, 0, nodes_[node].label};
      // Sorted, so the piece that ends here (at most one: pieces are distinct) comes first.
      if (first.size() == depth) {
        inner.flags = kPieceEnds;
        piece_[node] = begin++;
      }
      while (begin < end) {
        const char label = reversed[begin][depth];
        uint32_t next = begin;
        while (next < end && reversed[next][depth] == label) ++next;
        nodes_.push_back(Node{begin, 0, 0, static_cast<uint8_t>(label)});
        run_end.push_back(next);
        piece_.push_back(kNone);
        ++inner.size;
        begin = next;
      }
      nodes_[node] = inner;
    }
    level_begin = level_end;
  }
  // The root gets a table whatever its size: every lookup starts there. A node with all
  // 256 children, or one past the tables that can be numbered, reads its children in turn.
  for (size_t node = 0; node < nodes_.size(); ++node) {
    Node& n = nodes_[node];
    if ((n.flags & kLeaf) || (node != 0 && n.size < kDenseFrom)) continue;
    const size_t table = dense_.size() / 256;
    if (n.size > std::numeric_limits<uint8_t>::max() || table > std::numeric_limits<uint16_t>::max()) continue;
    dense_.resize(dense_.size() + 256, 0);
    for (uint16_t i = 0; i < n.size; ++i) dense_[table * 256 + nodes_[n.first + i].label] = static_cast<uint8_t>(i + 1);
    n.size = static_cast<uint16_t>(table);
    n.flags |= kDense;
  }
}

}  // namespace vorq::app
