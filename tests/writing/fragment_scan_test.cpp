// The leftmost-longest scan that the loose delta uses to find moved pieces.
#include <gtest/gtest.h>

#include "text/aho_corasick.h"

namespace quillstead::text {
namespace {

using M = AhoCorasick::Match;

TEST(AhoCorasickLeftmostLongest, Rules) {
  struct Case {
    const char* name;
    std::vector<std::string> patterns;
    std::string text;
    // A match is the pattern's index, its first byte and the byte after its last. These characters
    // take three bytes each, so 天地玄 at the start is {1, 0, 9}.
    std::vector<M> want;
  };
  const std::vector<Case> cases = {
      {"longest of those starting first", {"天地", "天地玄", "地玄黄"}, "天地玄黄", {{1, 0, 9}}},
      {"leftmost beats longer later", {"地玄黄", "天地"}, "天地玄黄", {{1, 0, 6}}},
      {"non-overlapping, left to right", {"aa"}, "aaaaa", {{0, 0, 2}, {0, 2, 4}}},
      {"equal patterns go to the lower number", {"玄", "玄"}, "玄", {{0, 0, 3}}},
      {"empty patterns and no hits", {"", "x"}, "天地", {}},
      {"whole characters only", {"\xE5\x9C\xB0"}, "天地", {{0, 3, 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AhoCorasick(c.patterns).find_leftmost_longest(c.text), c.want) << c.name;
  }
}

// Pattern i is i + 1 letters long, so every match is the longest one, index 199. Matches do not
// overlap, so 20000 letters hold 20000 / 200 = 100 of them, the last starting at 19800.
TEST(AhoCorasickLeftmostLongest, SelfOverlappingPatternsStayLinear) {
  std::vector<std::string> patterns;
  for (int n = 1; n <= 200; ++n) patterns.push_back(std::string(static_cast<std::size_t>(n), 'a'));
  const std::string text(20000, 'a');
  const auto got = AhoCorasick(patterns).find_leftmost_longest(text);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), (M{199, 0, 200}));
  EXPECT_EQ(got.back(), (M{199, 19800, 20000}));
}

}  // namespace
}  // namespace quillstead::text
