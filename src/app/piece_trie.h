// The blacklist's path endings ("pieces"), arranged so that all the pieces a path ends
// with are found in one pass over the path's last bytes: a trie of the reversed pieces.
// A lookup costs at most the length of the longest piece, however many pieces there are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorq::app {

class PieceTrie {
 public:
  // `reversed` holds each piece with its bytes in reverse order, distinct and sorted as
  // std::string_view sorts; a piece is reported by its index in this list.
  explicit PieceTrie(const std::vector<std::string_view>& reversed);
  PieceTrie() : PieceTrie(std::vector<std::string_view>{}) {}

  // Calls found(index) for every piece that `text` ends with, shortest first. Bytes are
  // compared as they are: give both sides in the same case.
  template <class F>
  void ForEachSuffix(std::string_view text, F&& found) const {
    size_t unread = text.size();  // text[unread - 1] is the next byte, going backwards
    for (uint32_t node = 0;;) {
      const Node n = nodes_[node];
      if (n.flags & kLeaf) {
        if ((n.flags & kPieceEnds) && TailMatches(n, text.substr(0, unread))) found(piece_[node]);
        return;
      }
      if (n.flags & kPieceEnds) found(piece_[node]);
      if (unread == 0) return;
      node = Child(n, node, static_cast<unsigned char>(text[--unread]));
      if (node == kNone) return;
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint8_t kLeaf = 1;
  static constexpr uint8_t kPieceEnds = 2;

  // An inner node's children are the nodes [first, first + size). A leaf stands for one
  // piece whose remaining bytes, reversed back, are tails_[first, first + size). Small,
  // so that the children met on the way share a few cache lines.
  struct Node {
    uint32_t first;
    uint16_t size;
    uint8_t label;  // the byte that leads from the parent here
    uint8_t flags;
  };

  uint32_t Child(const Node& n, uint32_t node, unsigned char label) const {
    if (node == 0) return root_children_[label];
    for (uint32_t child = n.first; child < n.first + n.size; ++child) {
      if (nodes_[child].label == label) return child;
    }
    return kNone;
  }

  bool TailMatches(const Node& leaf, std::string_view before) const {
    if (before.size() < leaf.size) return false;
    return std::string_view(tails_).substr(leaf.first, leaf.size) == before.substr(before.size() - leaf.size);
  }

  std::vector<Node> nodes_;              // breadth-first, so that siblings are neighbours
  std::vector<uint32_t> piece_;          // by node: the piece that ends there, if one does
  std::vector<uint32_t> root_children_;  // by byte; every lookup starts there
  std::string tails_;
};

}  // namespace vorq::app
