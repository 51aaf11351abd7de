#include "text/aho_corasick.h"

#include <gtest/gtest.h>

namespace quillstead::text {
namespace {

using Hits = std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>;

Hits all_hits(const std::vector<std::string>& patterns, std::string_view text) {
  Hits hits;
  AhoCorasick(patterns).find_all(
      text, [&](std::size_t p, std::size_t s, std::size_t e) { hits.emplace_back(p, s, e); });
  return hits;
}

TEST(AhoCorasick, ReportsEveryOverlappingOccurrence) {
  EXPECT_EQ(all_hits({"he", "she", "hers", "his", ""}, "ushers"),
            (Hits{{1, 1, 4}, {0, 2, 4}, {2, 2, 6}}));
  // Identical patterns each report under their own number.
  EXPECT_EQ(all_hits({"江", "长江", "长江"}, "长江"), (Hits{{1, 0, 6}, {2, 0, 6}, {0, 3, 6}}));
  EXPECT_TRUE(all_hits({}, "长江").empty());
}

}  // namespace
}  // namespace quillstead::text
