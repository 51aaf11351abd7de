/*
 * Checks how chapters get their 1-based place in a draft, how far a draft is written and which
 * words and warnings the facts show. draft_ordinals works places out from the sort values at each
 * call, so moving a volume renumbers its chapters. draft_frontier follows the same rule as
 * frontier_of, the place of the last chapter with text, but reads the stored chapters.
 */
#include "facts/dated_facts.h"

#include <gtest/gtest.h>

#include <vector>

#include "facts/facts_book.h"

namespace quillstead::testing {
namespace {

using facts::ChapterOrdinals;

class DatedFactsTest : public FactsBook {};

TEST_F(DatedFactsTest, OrdinalsFollowReadingOrderNotIds) {
  volume(20, 2);
  volume(10, 1);
  chapter(1, 20, 0);
  chapter(2, 10, 5);
  chapter(3, 10, 5);            // equal sort: by id
  chapter(4, std::nullopt, 0);  // no volume: after every volume
  volume(99, -5, 2);
  chapter(5, 99, -1);  // a volume of another draft counts as none
  chapter(6, 10, 9);
  delete_chapter(6);
  chapter(7, std::nullopt, 0, "", 2);  // another draft
  auto ord = facts::draft_ordinals(conn, 1);
  ASSERT_TRUE(ord.has_value()) << ord.error().data();
  // Volume 10 sorts before volume 20, so chapters 2 and 3 take 1 and 2 and chapter 1 takes 3.
  // Chapters 5 and 4 have no usable volume and follow by their own sort, -1 before 0.
  EXPECT_EQ(*ord, (ChapterOrdinals{{2, 1}, {3, 2}, {1, 3}, {5, 4}, {4, 5}}));

  // Reordering moves ordinals without touching a row.
  exec_ok(conn, "UPDATE volumes SET sort = 0 WHERE id = 20");
  ord = facts::draft_ordinals(conn, 1);
  ASSERT_TRUE(ord.has_value());
  EXPECT_EQ(ord->at(1), 1u);
  EXPECT_EQ(ord->at(2), 2u);
}

TEST_F(DatedFactsTest, MissingDraftIsRefused) {
  auto ord = facts::draft_ordinals(conn, 42);
  ASSERT_FALSE(ord.has_value());
  EXPECT_EQ(ord.error().data(), "找不到这份稿，它可能已被删除");
}

TEST_F(DatedFactsTest, FrontierIsTheLastChapterWithWords) {
  // The result is a position, not a count: {5, 0, 3, 0} gives 3, and the empty second chapter does
  // not stop it.
  const std::vector<std::pair<std::vector<std::int64_t>, std::uint64_t>> cases = {
      {{}, 0}, {{0, 0}, 0}, {{5, 0, 3, 0}, 3}, {{0, 0, 1}, 3}, {{7}, 1}};
  for (const auto& [counts, want] : cases) EXPECT_EQ(facts::frontier_of(counts), want);

  volume(1, 0);
  chapter(3, 1, 0, "有字");
  chapter(1, 1, 1, "");
  chapter(2, 1, 2, "也有字");
  chapter(4, 1, 3, "   ");
  auto frontier = facts::draft_frontier(conn, 1);
  ASSERT_TRUE(frontier.has_value());
  EXPECT_EQ(*frontier, 3u);
}

TEST(DatedFactWords, ExitValues) {
  // A plain search for 死 would not do: 死对头之死 is an exit, 生死之交 and 未死 are not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"已离场", true},     {"战死", true},      {"身故", true},  {"假死脱身", false},
      {"死对头之死", true}, {"生死之交", false}, {"未死", false}, {"死亡威胁解除", false},
      {"魂飞魄散", true},   {"", false},         {"活着", false}, {"死里逃生后阵亡", true}};
  for (const auto& [value, exit] : cases) EXPECT_EQ(facts::is_exit_value(value), exit) << value;
}

TEST(DatedFactWords, TextsTakeTheDraftsUnit) {
  EXPECT_EQ(facts::unit_word(1), "章");
  EXPECT_EQ(facts::unit_word(2), "集");
  EXPECT_EQ(facts::start_lost_warning(facts::unit_word(1)), "起始章已删除，请重新指定");
  EXPECT_EQ(facts::until_lost_warning(facts::unit_word(3)), "结束集已删除，请重新指定");
  EXPECT_EQ(facts::moved_warning("章"), "已移动但该章节暂未实现");
  EXPECT_EQ(facts::moved_warning("集"), "已移动但该集暂未实现");
  EXPECT_EQ(facts::ended_text(7, "章"), "第 7 章已结束");
  EXPECT_EQ(facts::ended_text(3, "集"), "第 3 集已结束");
  EXPECT_EQ(facts::in_chapter_text("集"), "本集内");
  EXPECT_EQ(facts::not_written_text("集"), "这一集还没写，请改为计划");
}

}  // namespace
}  // namespace quillstead::testing
