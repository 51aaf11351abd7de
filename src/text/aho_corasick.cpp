#include "text/aho_corasick.h"

#include <algorithm>
#include <deque>

namespace quillstead::text {

AhoCorasick::AhoCorasick(const std::vector<std::string>& patterns) {
  nodes_.emplace_back();
  lengths_.reserve(patterns.size());
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    lengths_.push_back(patterns[p].size());
    if (patterns[p].empty()) continue;
    std::int32_t node = 0;
    for (const char c : patterns[p]) {
      const auto byte = static_cast<unsigned char>(c);
      std::int32_t next = child(node, byte);
      if (next < 0) {
        next = static_cast<std::int32_t>(nodes_.size());
        auto& edges = nodes_[node].next;
        edges.insert(std::ranges::lower_bound(edges, byte, {},
                                              &std::pair<unsigned char, std::int32_t>::first),
                     {byte, next});
        nodes_.emplace_back();
      }
      node = next;
    }
    nodes_[node].ends.push_back(static_cast<std::uint32_t>(p));
  }
  for (const auto& [byte, next] : nodes_[0].next) root_next_[byte] = next;
  // Breadth first, so that every failure target is complete before use.
  std::deque<std::int32_t> queue;
  for (const auto& [byte, next] : nodes_[0].next) {
    nodes_[next].fail = 0;
    queue.push_back(next);
  }
  while (!queue.empty()) {
    const std::int32_t node = queue.front();
    queue.pop_front();
    for (const auto& [byte, next] : nodes_[node].next) {
      nodes_[next].fail = step(nodes_[node].fail, byte);
      const std::int32_t f = nodes_[next].fail;
      nodes_[next].output_link = nodes_[f].ends.empty() ? nodes_[f].output_link : f;
      queue.push_back(next);
    }
  }
}

std::int32_t AhoCorasick::child(std::int32_t node, unsigned char byte) const {
  const auto& edges = nodes_[node].next;
  const auto it =
      std::ranges::lower_bound(edges, byte, {}, &std::pair<unsigned char, std::int32_t>::first);
  return it != edges.end() && it->first == byte ? it->second : -1;
}

std::int32_t AhoCorasick::step(std::int32_t node, unsigned char byte) const {
  while (node != 0) {
    const std::int32_t next = child(node, byte);
    if (next >= 0) return next;
    node = nodes_[node].fail;
  }
  return root_next_[byte];
}

void AhoCorasick::find_all(
    std::string_view text,
    const std::function<void(std::size_t, std::size_t, std::size_t)>& hit) const {
  std::int32_t node = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    node = step(node, static_cast<unsigned char>(text[i]));
    for (std::int32_t out = nodes_[node].ends.empty() ? nodes_[node].output_link : node; out >= 0;
         out = nodes_[out].output_link) {
      for (const std::uint32_t p : nodes_[out].ends) hit(p, i + 1 - lengths_[p], i + 1);
    }
  }
}

std::vector<AhoCorasick::Match> AhoCorasick::find_leftmost_longest(std::string_view text) const {
  // The longest pattern that starts at each byte; a hit list could grow with
  // the square of the text on self-overlapping patterns, this table cannot.
  constexpr auto kNone = static_cast<std::uint32_t>(-1);
  std::vector<std::uint32_t> best(text.size(), kNone);
  find_all(text, [&](std::size_t p, std::size_t start, std::size_t) {
    auto& b = best[start];
    if (b == kNone || lengths_[p] > lengths_[b]) b = static_cast<std::uint32_t>(p);
  });
  std::vector<Match> out;
  for (std::size_t i = 0; i < text.size();) {
    if (best[i] == kNone) {
      ++i;
      continue;
    }
    const std::size_t end = i + lengths_[best[i]];
    out.push_back({best[i], i, end});
    i = end;
  }
  return out;
}

}  // namespace quillstead::text
