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
    // The tables as locals: `at` writes memory that the compiler cannot
    // tell apart from the members, which it would then load at every byte.
    const std::uint32_t* const rows = rows_.data();
    const std::uint16_t* const class_of = class_of_.data();
    const unsigned char* const starts = starts_.data();
    const unsigned char* const covers = covers_.data();
    const unsigned shift = row_shift_;
    const std::uint32_t dense = dense_nodes_;
    const std::size_t shortest = shortest_;
    const auto may_start = [&](unsigned char first, unsigned char second) {
      return starts[(unsigned{first} << 8) | second] != 0;
    };
    const auto may_cover = [&](unsigned char first, unsigned char second) {
      const unsigned pair = (unsigned{first} << 8) | second;
      return ((covers[pair >> 3] >> (pair & 7)) & 1) != 0;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::uint32_t node = 0;  // with kEnds, as the transitions give it
    for (std::size_t i = 0; i < n; ++i) {
      // At the root nothing is pending: a byte that starts no pattern with
      // the byte after it leaves the automaton where it is.
      if (node == 0) {
        while (true) {
          // No pattern starts in the next `shortest - 1` bytes when the two
          // bytes that end that window are no neighbours within the first
          // `shortest` bytes of any pattern: it is passed whole.
          if (shortest >= 3)
            while (i + shortest <= n &&
                   !may_cover(bytes[i + shortest - 2], bytes[i + shortest - 1]))
              i += shortest - 1;
          if (i + 1 < n && !may_start(bytes[i], bytes[i + 1])) {
            ++i;
            continue;
          }
          break;
        }
      }
      const std::uint32_t from = node & ~kEnds;
      node = from < dense ? rows[(std::size_t{from} << shift) + class_of[bytes[i]]]
                          : step(from, bytes[i]);
      if ((node & kEnds) && !at(node & ~kEnds, i + 1)) return;
    }
  }
  // The next state, with kEnds when it ends a pattern: the flag rides in
  // the transition so that a step reads no table of outputs.
  std::uint32_t step(std::uint32_t node, unsigned char byte) const {
    while (node >= dense_nodes_) {
      for (std::uint32_t e = edges_begin_[node]; e < edges_begin_[node + 1]; ++e)
        if (edge_bytes_[e] == byte) return edge_targets_[e];
      node = fail_[node];
    }
    return rows_[(std::size_t{node} << row_shift_) + class_of_[byte]];
  }

  static constexpr std::uint32_t kEnds = std::uint32_t{1} << 31;

  // Nodes are numbered breadth first; those below `dense_nodes_` have rows.
  // Targets in `rows_` and `edge_targets_` carry kEnds.
  std::uint32_t dense_nodes_ = 1;
  std::uint32_t classes_ = 1;
  // A row is 1 << row_shift_ entries, at least classes_: a shift, not a
  // multiplication, on the way from one state to the next.
  unsigned row_shift_ = 0;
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
