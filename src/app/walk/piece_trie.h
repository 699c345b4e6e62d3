// The blacklist's path endings ("pieces"), arranged so that all the pieces a path ends
// with are found in one pass over the path's last bytes: a trie of the reversed pieces.
// A lookup costs at most the length of the longest piece, however many pieces there are.
#pragma once

#include <algorithm>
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

  // Calls found(index) for every piece that the text `head` + `tail` ends with, shortest
  // first. The text is given in two parts so that callers need not join them. Bytes are
  // compared as they are: give both sides in the same case.
  template <class F>
  void ForEachSuffix(std::string_view head, std::string_view tail, F&& found) const {
    size_t unread = head.size() + tail.size();  // the text before this is still to be read
    uint32_t node = 0;
    Node n = nodes_[0];
    for (;;) {
      if (n.flags & (kLeaf | kPieceEnds)) {  // a piece ends here, or the search does
        if (n.flags & kLeaf) {
          if ((n.flags & kPieceEnds) && TailMatches(n, head, tail, unread)) found(piece_[node]);
          return;
        }
        found(piece_[node]);
      }
      if (unread == 0) return;
      --unread;
      const auto byte = static_cast<unsigned char>(unread < head.size() ? head[unread] : tail[unread - head.size()]);
      if (n.flags & kDense) {
        const uint8_t child = dense_[size_t{n.size} * 256 + byte];
        if (child == 0) return;
        node = n.first + child - 1;
      } else {
        node = Child(n, byte);
        if (node == kNone) return;
      }
      n = nodes_[node];
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint8_t kLeaf = 1;
  static constexpr uint8_t kPieceEnds = 2;
  static constexpr uint8_t kDense = 4;
  // An inner node with this many children or more finds them through a table by byte
  // rather than by reading its children in turn: near the root, where every lookup
  // passes and nodes have dozens of children.
  static constexpr uint16_t kDenseFrom = 8;

  // An inner node's children are the nodes [first, first + size). A kDense node keeps
  // instead of its size the number of its table: dense_[size * 256 + byte] is 1 + the
  // place among them of the child with that label, 0 where there is none. A leaf stands
  // for one piece whose remaining bytes, reversed back, are tails_[first, first + size).
  struct Node {
    uint32_t first;
    uint16_t size;
    uint8_t flags;
    uint8_t label;  // the byte that leads from the parent here
  };

  // Siblings lie side by side, ascending by label, each with its own label: the search
  // among a few of them also loads the child it finds, so a lookup waits on memory about
  // once per byte of text.
  uint32_t Child(const Node& n, unsigned char label) const {
    const Node* children = nodes_.data() + n.first;
    for (uint32_t i = 0; i < n.size && children[i].label <= label; ++i) {
      if (children[i].label == label) return n.first + i;
    }
    return kNone;
  }

  // Whether the leaf's remaining bytes are those of head + tail just before `unread`.
  bool TailMatches(const Node& leaf, std::string_view head, std::string_view tail, size_t unread) const {
    if (unread < leaf.size) return false;
    std::string_view want = std::string_view(tails_).substr(leaf.first, leaf.size);
    size_t at = unread - leaf.size;
    if (at < head.size()) {
      const size_t in_head = std::min(want.size(), head.size() - at);
      if (head.substr(at, in_head) != want.substr(0, in_head)) return false;
      want.remove_prefix(in_head);
      at = head.size();
    }
    return tail.substr(at - head.size(), want.size()) == want;
  }

  std::vector<Node> nodes_;      // breadth-first, so that siblings are neighbours
  std::vector<uint32_t> piece_;  // by node: the piece that ends there, if one does
  // 256 children by byte for each kDense node, the root's first. A byte each, so that the
  // labels a lookup meets share few cache lines.
  std::vector<uint8_t> dense_;
  std::string tails_;
};

}  // namespace vorq::app
