/*
 * Builds the automaton in the constructor and answers two of its queries by walking it. The
 * patterns first grow a trie, which is renumbered breadth first and flattened into the arrays that
 * the walk reads. The order of the steps matters: failure links need the numbering, rows need the
 * failure links, and the end flags need every output.
 */
#include "text/aho_corasick.h"

#include <algorithm>
#include <map>

namespace quillstead::text {

namespace {

// The trie as it is grown, before it is numbered breadth first.
struct TrieNode {
  std::map<unsigned char, std::uint32_t> next;
  std::vector<std::uint32_t> ends;
};

}  // namespace

AhoCorasick::AhoCorasick(const std::vector<std::string>& patterns, std::size_t dense_entries) {
  std::vector<TrieNode> trie(1);
  lengths_.reserve(patterns.size());
  std::array<bool, 256> used{};
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const std::string& pattern = patterns[p];
    // Empty patterns get a length too, so that an index into lengths_ stays the pattern number.
    lengths_.push_back(pattern.size());
    if (pattern.empty()) continue;
    std::uint32_t node = 0;
    for (const char c : pattern) {
      const auto byte = static_cast<unsigned char>(c);
      used[byte] = true;
      const auto [it, added] =
          trie[node].next.try_emplace(byte, static_cast<std::uint32_t>(trie.size()));
      // Read before emplace_back, which may reallocate the trie and invalidate the iterator.
      node = it->second;
      if (added) trie.emplace_back();
    }
    trie[node].ends.push_back(static_cast<std::uint32_t>(p));
    const auto first = static_cast<unsigned char>(pattern[0]);
    if (pattern.size() == 1) {
      // Any byte may follow a one-byte pattern, so all 256 pairs are marked: for "a" (97) these
      // are entries 24832 to 25087.
      std::fill_n(starts_.begin() + (first << 8), 256, 1);
    } else {
      starts_[(unsigned{first} << 8) | static_cast<unsigned char>(pattern[1])] = 1;
    }
  }

  shortest_ = 0;
  for (const auto& pattern : patterns)
    if (!pattern.empty() && (shortest_ == 0 || pattern.size() < shortest_))
      shortest_ = pattern.size();
  for (const auto& pattern : patterns)
    for (std::size_t q = 0; q + 1 < std::min(pattern.size(), shortest_); ++q) {
      // For "abcd" and "xyz" the shortest length is 3, so ab, bc, xy and yz are marked, but not
      // cd.
      const unsigned pair = (unsigned{static_cast<unsigned char>(pattern[q])} << 8) |
                            static_cast<unsigned char>(pattern[q + 1]);
      covers_[pair >> 3] = static_cast<unsigned char>(covers_[pair >> 3] | (1u << (pair & 7)));
    }

  // Breadth-first numbering: a failure target is always shallower, so it
  // is numbered, and its row filled, before the node that falls back to it.
  std::vector<std::uint32_t> order{0};
  std::vector<std::uint32_t> number(trie.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    number[order[k]] = static_cast<std::uint32_t>(k);
    for (const auto& [byte, child] : trie[order[k]].next) order.push_back(child);
  }
  const auto nodes = static_cast<std::uint32_t>(trie.size());

  // Classes count from 1; class 0 is left to bytes no pattern uses, whose column stays 0 and leads
  // back to the root.
  for (unsigned b = 0; b < 256; ++b)
    if (used[b]) class_of_[b] = static_cast<std::uint16_t>(classes_++);
  while ((std::uint32_t{1} << row_shift_) < classes_) ++row_shift_;
  // With 5 classes a row takes 8 entries, so a bound of 20 entries gives 2 rows. The root has a
  // row even when the bound is 0.
  dense_nodes_ = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(dense_entries >> row_shift_, 1, std::size_t{nodes}));

  edges_begin_.assign(nodes + 1, 0);
  fail_.assign(nodes, 0);
  out_.assign(nodes, -1);
  output_link_.assign(nodes, -1);
  ends_begin_.assign(nodes + 1, 0);
  for (std::uint32_t k = 0; k < nodes; ++k) {
    const TrieNode& t = trie[order[k]];
    edges_begin_[k + 1] = edges_begin_[k] + (k >= dense_nodes_ ? t.next.size() : 0);
    ends_begin_[k + 1] = ends_begin_[k] + t.ends.size();
    ends_.insert(ends_.end(), t.ends.begin(), t.ends.end());
    if (k >= dense_nodes_)
      for (const auto& [byte, child] : t.next) {
        edge_bytes_.push_back(byte);
        edge_targets_.push_back(number[child]);
      }
  }

  rows_.assign(std::size_t{dense_nodes_} << row_shift_, 0);
  for (std::uint32_t k = 0; k < nodes; ++k) {
    const TrieNode& t = trie[order[k]];
    if (k < dense_nodes_) {
      std::uint32_t* row = &rows_[std::size_t{k} << row_shift_];
      if (k != 0) {
        // The row starts as its failure node's and its own children then overwrite it. With "she"
        // and "he", the node for "sh" inherits the step on e to "he" and replaces it with "she".
        const std::uint32_t* fallback = &rows_[std::size_t{fail_[k]} << row_shift_];
        std::copy(fallback, fallback + classes_, row);
      }
      for (const auto& [byte, child] : t.next) row[class_of_[byte]] = number[child];
    }
    for (const auto& [byte, child] : t.next) {
      const std::uint32_t c = number[child];
      // The root's children fall back to the root; a step from the root on their byte would return
      // the child itself.
      fail_[c] = k == 0 ? 0 : step(fail_[k], byte) & ~kEnds;
      const std::uint32_t f = fail_[c];
      output_link_[c] =
          ends_begin_[f] != ends_begin_[f + 1] ? static_cast<std::int32_t>(f) : output_link_[f];
    }
    out_[k] = ends_begin_[k] != ends_begin_[k + 1] ? static_cast<std::int32_t>(k) : output_link_[k];
  }
  // Only now is every node's output known; the root ends nothing, so a
  // step to it stays 0.
  const auto flag = [&](std::uint32_t& target) {
    if (out_[target] >= 0) target |= kEnds;
  };
  std::ranges::for_each(rows_, flag);
  std::ranges::for_each(edge_targets_, flag);
}

bool AhoCorasick::contains_any(std::string_view text) const {
  bool found = false;
  walk(text, [&](std::uint32_t, std::size_t) {
    found = true;
    return false;
  });
  return found;
}

std::vector<AhoCorasick::Match> AhoCorasick::find_leftmost_longest(std::string_view text) const {
  // The longest pattern that starts at each byte; a hit list could grow with
  // the square of the text on self-overlapping patterns, this table cannot.
  constexpr auto kNone = static_cast<std::uint32_t>(-1);
  std::vector<std::uint32_t> best(text.size(), kNone);
  find_all(text, [&](std::size_t p, std::size_t start, std::size_t) {
    auto& b = best[start];
    // Equal patterns are reported in rising number, so the strict comparison keeps the lower one.
    if (b == kNone || lengths_[p] > lengths_[b]) b = static_cast<std::uint32_t>(p);
  });
  std::vector<Match> out;
  for (std::size_t i = 0; i < text.size();) {
    if (best[i] == kNone) {
      ++i;
      continue;
    }
    // Jumping to the end drops matches that begin inside: "ab" and "bcd" on "abcd" give only "ab".
    const std::size_t end = i + lengths_[best[i]];
    out.push_back({best[i], i, end});
    i = end;
  }
  return out;
}

}  // namespace quillstead::text
