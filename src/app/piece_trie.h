// The blacklist's path endings ("pieces"), arranged so that all the pieces a path ends
// with are found in one pass over the path's last bytes: a trie of the reversed pieces.
// A lookup costs at most the length of the longest piece, however many pieces there are.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vorq::app {

class PieceTrie {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // `pieces` must be distinct; a piece is reported by its index in this list.
  explicit PieceTrie(const std::vector<std::string>& pieces);
  PieceTrie() : PieceTrie(std::vector<std::string>{}) {}

  // Calls found(index) for every piece that the text `parts` joined in order ends with,
  // shortest first. Byte comparison: give both sides in the same case.
  template <class F>
  void ForEachSuffix(std::initializer_list<std::string_view> parts, F&& found) const {
    uint32_t node = 0;
    if (piece_[node] != kNone) found(piece_[node]);
    for (auto part = std::rbegin(parts); part != std::rend(parts); ++part) {
      for (size_t i = part->size(); i-- > 0;) {
        node = Child(node, static_cast<unsigned char>((*part)[i]));
        if (node == kNone) return;
        if (piece_[node] != kNone) found(piece_[node]);
      }
    }
  }

 private:
  uint32_t Child(uint32_t node, unsigned char label) const {
    const uint32_t begin = edge_begin_[node];
    const void* hit = std::memchr(labels_.data() + begin, label, edge_begin_[node + 1] - begin);
    return hit ? targets_[static_cast<const unsigned char*>(hit) - labels_.data()] : kNone;
  }

  // Nodes in breadth-first order; the edges of node n are [edge_begin_[n], edge_begin_[n+1]).
  std::vector<uint32_t> edge_begin_;
  std::vector<uint32_t> piece_;  // the piece that ends at each node, or kNone
  std::vector<unsigned char> labels_;
  std::vector<uint32_t> targets_;
};

}  // namespace vorq::app
