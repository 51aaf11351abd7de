// A byte-level Aho–Corasick automaton that reports every occurrence of every
// pattern (overlapping ones included), with exact byte comparison. Identical
// patterns are kept apart: each reports under its own number.
// The shallow states, where nearly every byte of a text is read, keep a full
// row of next states over the bytes the patterns use; deeper ones, past a
// memory bound, keep their edges and a failure link. At the root a table of
// the patterns' first two bytes skips the bytes where no pattern starts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::text {

class AhoCorasick {
 public:
  // Entries of the full rows (four bytes each) kept at most.
  static constexpr std::size_t kDenseEntries = std::size_t{1} << 20;

  // Pattern number = position in `patterns`; empty patterns never match.
  explicit AhoCorasick(const std::vector<std::string>& patterns,
                       std::size_t dense_entries = kDenseEntries);

  // Calls `hit(pattern, start, end)` (byte offsets, end exclusive) for every
  // occurrence, ordered by end offset.
  template <class Hit>
  void find_all(std::string_view text, Hit&& hit) const {
    walk(text, [&](std::uint32_t node, std::size_t end) {
      for (std::int32_t out = out_[node]; out >= 0; out = output_link_[out])
        for (std::uint32_t k = ends_begin_[out]; k < ends_begin_[out + 1]; ++k)
          hit(std::size_t{ends_[k]}, end - lengths_[ends_[k]], end);
      return true;
    });
  }

  // Whether any pattern occurs in `text`; stops at the first.
  bool contains_any(std::string_view text) const;

  struct Match {
    std::size_t pattern = 0;
    std::size_t start = 0;  // bytes
    std::size_t end = 0;
    friend bool operator==(const Match&, const Match&) = default;
  };
  // Non-overlapping matches read left to right: at each position the match
  // that starts first wins, and of those starting there the longest. Equal
  // patterns go to the lower number. Linear in the text plus the hits.
  std::vector<Match> find_leftmost_longest(std::string_view text) const;

 private:
  // Calls `at(node, end)` after each byte that ends a pattern until it
  // answers false.
  template <class At>
  void walk(std::string_view text, At&& at) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // At the root nothing is pending: a byte that starts no pattern with
      // the byte after it leaves the automaton where it is.
      if (node == 0) {
        while (true) {
          // No pattern starts in the next `shortest_ - 1` bytes when the two
          // bytes that end that window are no neighbours within the first
          // `shortest_` bytes of any pattern: it is passed whole.
          if (shortest_ >= 3)
            while (i + shortest_ <= n &&
                   !may_cover(bytes[i + shortest_ - 2], bytes[i + shortest_ - 1]))
              i += shortest_ - 1;
          if (i + 1 < n && !may_start(bytes[i], bytes[i + 1])) {
            ++i;
            continue;
          }
          break;
        }
      }
      node = step(node, bytes[i]);
      if (out_[node] >= 0 && !at(node, i + 1)) return;
    }
  }
  bool may_start(unsigned char first, unsigned char second) const {
    return starts_[(unsigned{first} << 8) | second];
  }
  bool may_cover(unsigned char first, unsigned char second) const {
    const unsigned pair = (unsigned{first} << 8) | second;
    return (covers_[pair >> 3] >> (pair & 7)) & 1;
  }
  std::uint32_t step(std::uint32_t node, unsigned char byte) const {
    while (node >= dense_nodes_) {
      for (std::uint32_t e = edges_begin_[node]; e < edges_begin_[node + 1]; ++e)
        if (edge_bytes_[e] == byte) return edge_targets_[e];
      node = fail_[node];
    }
    return rows_[node * classes_ + class_of_[byte]];
  }

  // Nodes are numbered breadth first; those below `dense_nodes_` have rows.
  std::uint32_t dense_nodes_ = 1;
  std::uint32_t classes_ = 1;
  std::array<std::uint16_t, 256> class_of_{};  // 0: a byte no pattern holds
  std::vector<std::uint32_t> rows_;
  // Edges and failure links of the nodes without rows (indexed by node).
  std::vector<std::uint32_t> edges_begin_;
  std::vector<unsigned char> edge_bytes_;
  std::vector<std::uint32_t> edge_targets_;
  std::vector<std::uint32_t> fail_;
  // The first node on the suffix chain (itself included) that ends a
  // pattern, -1 for none; then the next such node after it.
  std::vector<std::int32_t> out_;
  std::vector<std::int32_t> output_link_;
  std::vector<std::uint32_t> ends_begin_;  // patterns ending exactly at a node
  std::vector<std::uint32_t> ends_;
  std::vector<std::size_t> lengths_;
  // Pairs of leading bytes, a byte each: a load and no variable shift.
  std::vector<unsigned char> starts_ = std::vector<unsigned char>(1 << 16);
  // The bytes of the shortest pattern; a bit for every pair of neighbours
  // within the first that many bytes of any pattern.
  std::size_t shortest_ = 0;
  std::vector<unsigned char> covers_ = std::vector<unsigned char>((1 << 16) / 8);
};

}  // namespace quillstead::text
