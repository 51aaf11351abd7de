#include "text/aho_corasick.h"

#include <gtest/gtest.h>

namespace quillstead::text {
namespace {

TEST(AhoCorasick, ReportsEveryOverlappingOccurrence) {
  AhoCorasick ac({"he", "she", "hers", "his", ""});
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> hits;
  ac.find_all("ushers",
              [&](std::size_t p, std::size_t s, std::size_t e) { hits.emplace_back(p, s, e); });
  const std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> want = {
      {1, 1, 4}, {0, 2, 4}, {2, 2, 6}};
  EXPECT_EQ(hits, want);
}

struct MatchCase {
  const char* name;
  std::vector<MatchPattern> patterns;
  std::string text;
  std::vector<MatchHit> want;
};

TEST(LeftmostLongest, Rules) {
  const std::vector<MatchCase> cases = {
      {"longest wins", {{1, "张三", false}, {2, "张三丰", false}}, "张三丰来了", {{2, 0, 9}}},
      {"same text goes to smaller owner",
       {{9, "李四", false}, {5, "李四", false}},
       "李四",
       {{5, 0, 6}}},
      {"own exclude drops covered hit",
       {{1, "长江", false}, {1, "长江大桥", true}},
       "长江大桥边的长江",
       {{1, 18, 24}}},
      {"exclude of another owner changes nothing",
       {{1, "长江", false}, {2, "长江大桥", true}},
       "长江大桥",
       {{1, 0, 6}}},
      {"partial exclude does not drop",
       {{1, "长江", false}, {1, "江大", true}},
       "长江大",
       {{1, 0, 6}}},
      {"adjacent hits",
       {{1, "张三", false}, {2, "李四", false}},
       "张三李四",
       {{1, 0, 6}, {2, 6, 12}}},
      {"excluded name lets another owner keep the place",
       {{1, "长江", false}, {1, "长江", true}, {2, "长江", false}},
       "长江",
       {{2, 0, 6}}},
      {"exact bytes only", {{1, "Anna", false}}, "anna Ａｎｎａ", {}},
      {"no patterns", {}, "anything", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeftmostLongestMatcher(c.patterns).find(c.text), c.want) << c.name;
  }
}

}  // namespace
}  // namespace quillstead::text
