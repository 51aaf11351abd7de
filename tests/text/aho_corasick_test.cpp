#include "text/aho_corasick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quillstead::text {
namespace {

using Hits = std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>;

Hits all_hits(const std::vector<std::string>& patterns, std::string_view text,
              std::size_t dense_entries = AhoCorasick::kDenseEntries) {
  Hits hits;
  AhoCorasick(patterns, dense_entries)
      .find_all(text,
                [&](std::size_t p, std::size_t s, std::size_t e) { hits.emplace_back(p, s, e); });
  return hits;
}

TEST(AhoCorasick, ReportsEveryOverlappingOccurrence) {
  EXPECT_EQ(all_hits({"he", "she", "hers", "his", ""}, "ushers"),
            (Hits{{1, 1, 4}, {0, 2, 4}, {2, 2, 6}}));
  // Identical patterns each report under their own number.
  EXPECT_EQ(all_hits({"江", "长江", "长江"}, "长江"), (Hits{{1, 0, 6}, {2, 0, 6}, {0, 3, 6}}));
  EXPECT_TRUE(all_hits({}, "长江").empty());
}

// Against a plain search of every pattern at every position, on texts and
// patterns over a few bytes, where overlaps and shared suffixes abound; with
// full rows for every state, for some, and for the root alone.
TEST(AhoCorasick, FindsWhatAPlainSearchFinds) {
  std::mt19937 random(15);
  const std::string letters[] = {"a", "b", "长"};
  const auto word = [&](std::size_t most) {
    std::string w;
    for (std::size_t n = random() % (most + 1); n > 0; --n) w += letters[random() % 3];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns;
    for (std::size_t n = 1 + random() % 6; n > 0; --n) patterns.push_back(word(4));
    const auto text = word(30);
    Hits want;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      if (patterns[p].empty()) continue;
      for (auto at = text.find(patterns[p]); at != std::string::npos;
           at = text.find(patterns[p], at + 1))
        want.emplace_back(p, at, at + patterns[p].size());
    }
    std::ranges::sort(want);
    for (const std::size_t dense : {AhoCorasick::kDenseEntries, std::size_t{12}, std::size_t{0}}) {
      auto got = all_hits(patterns, text, dense);
      std::ranges::sort(got);
      ASSERT_EQ(got, want) << "round " << round << " text " << text << " rows " << dense;
      ASSERT_EQ(AhoCorasick(patterns, dense).contains_any(text), !want.empty());
    }
  }
}

// Patterns of several characters each, so that whole windows of text are
// passed at the root: on long texts of a few characters, against the same
// plain search, a hit at the very start and end included.
TEST(AhoCorasick, PassesOnlyWindowsWhereNoPatternStarts) {
  std::mt19937 random(27);
  const std::string letters[] = {"山", "河", "风", "a", "长", "江"};
  const auto word = [&](std::size_t least, std::size_t most) {
    std::string w;
    for (std::size_t n = least + random() % (most - least + 1); n > 0; --n)
      w += letters[random() % 6];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> patterns;
    for (std::size_t n = 1 + random() % 4; n > 0; --n) patterns.push_back(word(2, 4));
    std::string text = word(0, 200);
    if (round % 3 == 0) text = patterns.front() + text + patterns.back();
    Hits want;
    for (std::size_t p = 0; p < patterns.size(); ++p)
      for (auto at = text.find(patterns[p]); at != std::string::npos;
           at = text.find(patterns[p], at + 1))
        want.emplace_back(p, at, at + patterns[p].size());
    std::ranges::sort(want);
    auto got = all_hits(patterns, text);
    std::ranges::sort(got);
    ASSERT_EQ(got, want) << "round " << round << " text " << text;
    ASSERT_EQ(AhoCorasick(patterns).contains_any(text), !want.empty());
  }
}

}  // namespace
}  // namespace quillstead::text
