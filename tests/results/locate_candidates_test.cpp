// Locating a candidate's data in the analysed chapter texts.
#include "results/locate_candidates.h"

#include <gtest/gtest.h>

namespace quillstead::ai::results {
namespace {

lore::Found person() {
  return {.name = "林照雪", .kind = "person", .aliases = {"照雪"}, .brief = "外门弟子"};
}

TEST(LocateCandidateSources, NoChaptersGiveNothing) {
  EXPECT_TRUE(locate_candidate_sources(person(), {}).empty());
}

TEST(LocateCandidateSources, MentionLinesCarryTheirAliasesAndTheBriefOnlyOnce) {
  const std::vector<AnalysedText> chapters{{3, "林照雪与照雪剑\n无关\n老林照雪者"},
                                           {7, "照雪来了"}};
  const auto sources = locate_candidate_sources(person(), chapters);
  const auto mention = [](std::vector<std::string> aliases, std::string brief) {
    return lore::Found{.name = "林照雪",
                       .kind = "person",
                       .aliases = std::move(aliases),
                       .brief = std::move(brief)};
  };
  // A name inside a longer word counts.
  EXPECT_EQ(sources, (std::vector<SourceItem>{{mention({"照雪"}, "外门弟子"), 3, 0, 21},
                                              {mention({"照雪"}, ""), 3, 29, 44},
                                              {mention({"照雪"}, ""), 7, 0, 12}}));
}

TEST(LocateCandidateSources, FieldValuesNeedANameNearbyElseTheFirstMentionChapter) {
  lore::Found found = person();
  found.fields = {{"身份", "青云宗外门弟子。"}, {"性格", "冷淡"}};
  const std::vector<AnalysedText> chapters{
      {1, "一\n二\n三\n青云宗外门弟子"},  // value without a name in reach
      {2, "林照雪到了\n她是青云宗外门弟子"}};
  const auto sources = locate_candidate_sources(found, chapters);
  ASSERT_EQ(sources.size(), 3u);
  const lore::Found identity{.name = "林照雪", .kind = "person", .fields = {found.fields[0]}};
  // From the mention line to the value line, the mark dropped from the value.
  EXPECT_EQ(sources[1], (SourceItem{identity, 2, 0, 43}));
  // "冷淡" stands nowhere: the whole chapter of the first mention.
  const lore::Found temper{.name = "林照雪", .kind = "person", .fields = {found.fields[1]}};
  EXPECT_EQ(sources[2], (SourceItem{temper, 2, 0, 43}));
}

TEST(LocateCandidateSources, AuthorCategoryValuesMatchVerbatimOnly) {
  lore::Found found{.name = "筑基", .kind = "custom:境界", .fields = {{"说明", "第二境。"}}};
  const std::vector<AnalysedText> chapters{{1, "筑基是第二境"}};
  const auto sources = locate_candidate_sources(found, chapters);
  ASSERT_EQ(sources.size(), 1u);  // the mention alone
  EXPECT_TRUE(sources[0].payload.fields.empty());
}

TEST(LocateCandidateSources, LinksAndAParentNamedBeforeTheCandidate) {
  lore::Found found{.name = "寒霜诀·第一式",
                    .kind = "ability",
                    .links = {{"拥有者", "林照雪", "练到第三层"}},
                    .parent = "寒霜诀"};
  const std::vector<AnalysedText> chapters{{5, "寒霜诀共九式\n其中寒霜诀·第一式最快\n林照雪已学会"},
                                           {6, "寒霜诀失传"}};
  const auto sources = locate_candidate_sources(found, chapters);
  const lore::Found owner{.name = found.name, .kind = "ability", .links = found.links};
  const lore::Found parent{.name = found.name, .kind = "ability", .parent = "寒霜诀"};
  EXPECT_EQ(sources, (std::vector<SourceItem>{
                         {{.name = found.name, .kind = "ability"}, 5, 19, 51},
                         {owner, 5, 19, 70},
                         // The parent line 0 and the candidate's first line 1; line 1 also
                         // names the parent itself. Chapter 6 never names the candidate.
                         {parent, 5, 0, 51},
                         {parent, 5, 19, 51},
                     }));
}

}  // namespace
}  // namespace quillstead::ai::results
