// A byte-level Aho–Corasick automaton that reports every occurrence of every
// pattern (overlapping ones included), with exact byte comparison. Identical
// patterns are kept apart: each reports under its own number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::text {

class AhoCorasick {
 public:
  // Pattern number = position in `patterns`; empty patterns never match.
  explicit AhoCorasick(const std::vector<std::string>& patterns);

  // Calls `hit(pattern, start, end)` (byte offsets, end exclusive) for every
  // occurrence, ordered by end offset.
  void find_all(std::string_view text,
                const std::function<void(std::size_t, std::size_t, std::size_t)>& hit) const;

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
  struct Node {
    std::vector<std::pair<unsigned char, std::int32_t>> next;  // sorted by byte
    std::int32_t fail = 0;
    std::int32_t output_link = -1;    // nearest suffix node that ends a pattern
    std::vector<std::uint32_t> ends;  // patterns ending exactly here
  };
  std::int32_t child(std::int32_t node, unsigned char byte) const;
  std::int32_t step(std::int32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;
  // Most bytes of a text are read at the root, where a full row saves the
  // search among its edges; 0 (the root itself) where no pattern starts.
  std::array<std::int32_t, 256> root_next_{};
  std::vector<std::size_t> lengths_;
};

}  // namespace quillstead::text
