#include "foreshadow/schedule/clue_schedule.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"

namespace quillstead::foreshadow::schedule {
namespace {

// Twenty live chapters 101…120 in the novel draft, read in that order, and a
// deleted chapter 199; each test plants its own clues, reveals and mentions.
class ClueScheduleTest : public testing::FixtureBook {
 protected:
  std::vector<std::int64_t> order;
  ClueScheduleSettings settings{2, 8, 6};

  void SetUp() override {
    testing::exec_ok(conn, R"sql(
      DELETE FROM chapters;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
        INSERT INTO chapters (id, title, sort, draft_id, content)
        SELECT 100 + i, '第' || i || '章', i, 1, '林照推门而入，灯还亮着。' FROM n;
      INSERT INTO chapters (id, title, sort, draft_id, deleted_at) VALUES (199, '旧章', 99, 1, '2026-01-01');
      INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'item', '灯');
    )sql");
    for (std::int64_t i = 1; i <= 20; ++i) order.push_back(100 + i);
  }
  // A clue on a passage of its own: anchor and clue share the id.
  void clue(std::int64_t id, std::int64_t chapter, const std::string& quote = "灯还亮着",
            std::int64_t start = 7) {
    testing::exec_ok(conn,
                     "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
                     "chapter_title, quote, start_offset, end_offset, source_hash, "
                     "unique_quote) VALUES (" +
                         std::to_string(id) + ", " + std::to_string(chapter) + ", " +
                         std::to_string(chapter) + ", '章', '" + quote + "', " +
                         std::to_string(start) + ", " + std::to_string(start + 4) + ", 'h" +
                         std::to_string(id) +
                         "', 1);"
                         "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (" +
                         std::to_string(id) + ", " + std::to_string(id) + ")");
  }
  void sql(const std::string& text) { testing::exec_ok(conn, text); }
  ClueSchedule at(std::size_t current) {
    auto s = foreshadow_schedule_for_chapter(conn, order, current, settings);
    EXPECT_TRUE(s) << s.error().debug();
    return s ? std::move(*s) : ClueSchedule{};
  }
  // The finding of one clue at a place, none when it is not listed.
  std::optional<DueStatus> finding(std::size_t current, std::int64_t clue_id) {
    const auto s = at(current);
    for (const auto& item : s.items)
      if (item.clue_id == clue_id) return item.due;
    for (const auto id : s.extra_clue_ids) EXPECT_NE(id, clue_id) << "only in the extras";
    return std::nullopt;
  }
};

constexpr DueStatus overdue(std::uint64_t by) { return {DueKind::Overdue, by}; }
constexpr DueStatus approaching(std::uint64_t within) { return {DueKind::Approaching, within}; }
constexpr DueStatus dormant(std::uint64_t since) { return {DueKind::Dormant, since}; }
constexpr DueStatus due_here{DueKind::Due, 0};

TEST_F(ClueScheduleTest, DueDormantAndMutedFindings) {
  clue(1, 101);
  sql("UPDATE foreshadow_registry_clues SET due_chapter_id = 107 WHERE id = 1");
  clue(2, 103);
  clue(3, 103);
  sql("UPDATE foreshadow_registry_clues SET dormant_muted = 1 WHERE id = 3");
  clue(4, 103);
  sql("UPDATE foreshadow_registry_clues SET dormant_muted = 1, due_chapter_id = 105 WHERE id = 4");
  clue(5, 101);
  sql("UPDATE foreshadow_registry_clues SET due_ordinal = 22 WHERE id = 5");
  clue(6, 101);
  sql("UPDATE foreshadow_registry_clues SET due_chapter_id = 199 WHERE id = 6");
  clue(7, 115);
  struct Case {
    std::size_t current;
    std::int64_t clue_id;
    std::optional<DueStatus> want;
  };
  const Case cases[] = {
      {9, 1, overdue(2)},      {7, 1, due_here},      {5, 1, approaching(2)},
      {4, 1, std::nullopt},  // too far ahead, and seen 3 chapters ago
      {11, 2, dormant(8)},     {10, 2, std::nullopt}, {11, 3, std::nullopt},  // muted
      {20, 3, std::nullopt},   {6, 4, overdue(1)},     // muting silences dormancy only
      {20, 5, approaching(2)},                         // a planned number past the chapters written
      {19, 5, dormant(18)},    {20, 6, std::nullopt},  // the due chapter is lost
      {14, 7, std::nullopt},                           // its only passage lies ahead
      {20, 7, std::nullopt},                           // seen in 15, not long enough
  };
  for (const auto& c : cases)
    EXPECT_EQ(finding(c.current, c.clue_id), c.want) << "clue " << c.clue_id << " at " << c.current;

  // Clue 4, due earlier, is the more overdue one; clue 5 was seen 8 ago.
  const auto s = at(9);
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[0].clue_id, 4);
  EXPECT_EQ(s.items[2].clue_id, 5);
  const auto& item = s.items[1];
  EXPECT_EQ(item.clue_id, 1);
  EXPECT_EQ(item.chapter_id, 101);
  EXPECT_EQ(item.start, 7u);
  EXPECT_EQ(item.quote, "灯还亮着");
  EXPECT_EQ(item.date, (DueDate{107, std::nullopt, std::nullopt}));
}

TEST_F(ClueScheduleTest, CardsNamedInAPassageKeepItSeenUnlessTheyAreEverywhere) {
  clue(1, 102, "林照推门", 0);
  sql("INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES "
      "(1, 102, 0, 2), (1, 109, 0, 2), (2, 104, 7, 8), (2, 111, 7, 8)");
  // Card 2 is named in chapter 102 too, but outside the passage.
  sql("INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES (2, 102, 7, "
      "8)");
  EXPECT_EQ(finding(12, 1), std::nullopt);  // seen in 9 through card 1
  EXPECT_EQ(finding(17, 1), dormant(8));

  // Named in five of the twenty chapters, the card no longer counts.
  sql("INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES "
      "(1, 103, 0, 2), (1, 104, 0, 2), (1, 105, 0, 2)");
  EXPECT_EQ(finding(12, 1), dormant(10));
  // A chapter outside the order is no place, so four places count again.
  sql("DELETE FROM mentions WHERE entity_id = 1 AND chapter_id = 105;"
      "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES (1, 199, 0, "
      "2)");
  EXPECT_EQ(finding(12, 1), std::nullopt);
}

// Passages read together still keep their own cards: two passages of one
// chapter, each with a card named in it alone, and a mention straddling a
// passage's end that counts for neither.
TEST_F(ClueScheduleTest, EachPassageCountsOnlyTheCardsInsideIt) {
  clue(1, 102, "林照推门", 0);
  clue(2, 102, "灯还亮着", 7);
  sql("INSERT INTO entities (id, type, name) VALUES (3, 'person', '陆衡');"
      "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES "
      "(1, 102, 0, 2), (1, 108, 0, 2), (2, 102, 7, 8), (2, 111, 7, 8),"
      "(3, 102, 3, 5), (3, 113, 0, 2)");
  struct Case {
    std::size_t current;
    std::int64_t clue_id;
    std::optional<DueStatus> want;
  };
  const Case cases[] = {
      {16, 1, dormant(8)},    // seen in 8 through card 1, not in 11 through card 2
      {16, 2, std::nullopt},  // seen in 11 through card 2
      {19, 1, dormant(11)},
      {19, 2, dormant(8)},  // card 3 straddles passage 1's end
  };
  for (const auto& c : cases)
    EXPECT_EQ(finding(c.current, c.clue_id), c.want) << "clue " << c.clue_id << " at " << c.current;
}

TEST_F(ClueScheduleTest, PassagesAfterWideCharactersMeetMentionsInCharacters) {
  // Two characters outside the BMP before the passage: its UTF-16 start is 2
  // more than the character offset of the mention inside it.
  sql("UPDATE chapters SET content = '😀😀林照推门而入，灯还亮着。' WHERE id = 102");
  clue(1, 102, "林照推门", 4);
  sql("INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES "
      "(1, 102, 2, 4), (1, 110, 0, 2)");
  EXPECT_EQ(finding(12, 1), std::nullopt);  // seen in 10
  // A mention just past the passage's end stays outside it, though the span
  // taken in UTF-16 units would reach it.
  sql("UPDATE mentions SET start_offset = 6, end_offset = 7 WHERE chapter_id = 102");
  EXPECT_EQ(finding(12, 1), dormant(10));
}

TEST_F(ClueScheduleTest, RevealsHideTheirCluesAndTitlesAheadAreListedOnce) {
  clue(1, 101);
  sql("UPDATE foreshadow_registry_clues SET due_chapter_id = 108 WHERE id = 1");
  clue(50, 104, "真相大白");
  sql("DELETE FROM foreshadow_registry_clues WHERE id = 50;"
      "INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES "
      "(1, '灯的来历', 'reveal', 50), (2, '真相', 'twist', NULL), (3, '真相', 'payoff', NULL);"
      "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES "
      "(1, 1, 'manual', '')");
  clue(2, 101);
  clue(3, 102);
  sql("UPDATE foreshadow_registry_clues SET due_chapter_id = 118 WHERE id = 2;"
      "UPDATE foreshadow_registry_clues SET due_ordinal = 30 WHERE id = 3;"
      "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES "
      "(2, 2, 'direct', ''), (3, 3, 'possible', '')");

  // Two reveals of one title, linked to two clues still ahead: the title once.
  EXPECT_EQ(at(3).reveal_titles, (std::vector<std::string>{"灯的来历", "真相"}));
  // From the reveal's own chapter on, clue 1 is told: not listed, its title gone.
  EXPECT_EQ(finding(9, 1), std::nullopt);
  EXPECT_EQ(at(9).reveal_titles, std::vector<std::string>{"真相"});
  // Past its due chapter a clue's reveal titles are no longer ahead.
  EXPECT_EQ(at(19).reveal_titles, std::vector<std::string>{"真相"});
  EXPECT_EQ(finding(19, 2), overdue(1));
}

TEST_F(ClueScheduleTest, FindingsAreOrderedByUrgencyAndCut) {
  // clue id → due place (0: none), passage chapter; the current place is 10.
  const std::pair<std::int64_t, std::pair<int, std::int64_t>> plan[] = {
      {11, {12, 110}}, {12, {3, 101}}, {13, {0, 101}}, {14, {10, 102}}, {15, {8, 101}},
      {16, {11, 101}}, {17, {0, 102}}, {18, {3, 101}}, {19, {0, 101}},
  };
  for (const auto& [id, due_and_chapter] : plan) {
    clue(id, due_and_chapter.second);
    if (due_and_chapter.first)
      sql("UPDATE foreshadow_registry_clues SET due_chapter_id = " +
          std::to_string(100 + due_and_chapter.first) + " WHERE id = " + std::to_string(id));
  }
  const auto s = at(10);
  std::vector<std::pair<std::int64_t, DueStatus>> got;
  for (const auto& item : s.items) got.emplace_back(item.clue_id, item.due);
  const std::vector<std::pair<std::int64_t, DueStatus>> want = {
      {12, overdue(7)}, {18, overdue(7)},     {15, overdue(2)},
      {14, due_here},   {16, approaching(1)}, {11, approaching(2)},
  };
  EXPECT_EQ(got, want);
  // The dormant ones, the longest forgotten first: 13 and 19 last seen in 1, 17 in 2.
  EXPECT_EQ(s.extra_clue_ids, (std::vector<std::int64_t>{13, 19, 17}));

  settings.max_items = 0;
  EXPECT_EQ(at(10).extra_clue_ids.size(), 9u);
}

TEST_F(ClueScheduleTest, GroupsTakeTheirOwnPassageFirstAndDetailsFollowIt) {
  // Group 1: its own passage in 105, members 2 (in 103) and 3 (in 105).
  clue(1, 105, "一盏灯的来历很长很长很长很长很长很长很长很长很长很长", 0);
  clue(2, 103);
  clue(3, 105, "灯还亮着", 30);
  sql("INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (2, 1), (3, 1);"
      "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, start_offset, "
      "end_offset, "
      "source_hash) VALUES (1, '一盏灯', 2, 5, 'h2');"
      "UPDATE foreshadow_registry_clues SET due_chapter_id = 106 WHERE id = 1;"
      "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, quote, "
      "start_offset, end_offset, source_hash, unique_quote) VALUES (60, 112, 112, '章', "
      "'原来如此', 0, 4, 'h', 1);"
      "INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES "
      "(7, '后来', 'payoff', 60), (5, '先前', 'reveal', NULL);"
      "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES "
      "(1, 7, 'manual', ''), (1, 5, 'direct', '')");

  // Before its own passage is written, the member in 103 stands for the group.
  auto early = at(4);
  ASSERT_EQ(early.items.size(), 1u);
  EXPECT_EQ(early.items[0].chapter_id, 103);
  EXPECT_EQ(early.items[0].due, approaching(2));

  auto s = at(6);
  ASSERT_EQ(s.items.size(), 1u);
  const auto& item = s.items[0];
  EXPECT_EQ(item.chapter_id, 105);
  EXPECT_EQ(item.start, 2u);  // the current position, not the registered one
  EXPECT_EQ(item.quote, "一盏灯");
  EXPECT_EQ(item.due, due_here);

  auto details = clue_anchor_in_chapter(conn, s.items);
  ASSERT_TRUE(details) << details.error().debug();
  ASSERT_EQ(details->size(), 1u);
  EXPECT_EQ((*details)[0].anchor_id, 1);
  EXPECT_EQ((*details)[0].reveals,
            (std::vector<LinkedReveal>{{5, "先前", std::nullopt}, {7, "后来", 112}}));

  auto member_only = early.items;
  auto early_details = clue_anchor_in_chapter(conn, member_only);
  ASSERT_TRUE(early_details);
  EXPECT_EQ((*early_details)[0].anchor_id, 2);

  member_only[0].chapter_id = 120;  // no passage of the group there
  EXPECT_EQ(clue_anchor_in_chapter(conn, member_only).error().kind(), AppError::Kind::Database);
}

TEST_F(ClueScheduleTest, TitlesAreTheFirstTwentyFourCharacters) {
  const std::string quote = "😀一二三四五六七八九十一二三四五六七八九十一二三四五六";
  clue(1, 101, quote, 0);
  sql("UPDATE foreshadow_registry_clues SET due_chapter_id = 101 WHERE id = 1");
  auto s = at(1);
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].title, "😀一二三四五六七八九十一二三四五六七八九十一二三");
  EXPECT_EQ(s.items[0].quote, quote);
}

TEST_F(ClueScheduleTest, UnreadableRowsFailWhole) {
  clue(1, 101);
  sql("UPDATE foreshadow_registry_anchors SET quote = X'41' WHERE id = 1");
  auto s = foreshadow_schedule_for_chapter(conn, order, 5, settings);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), AppError::Kind::Database);
}

TEST(DormantAfterSetting, TakenWithinOneTo99) {
  EXPECT_EQ(dormant_after_of(0), 1u);
  EXPECT_EQ(dormant_after_of(8), 8u);
  EXPECT_EQ(dormant_after_of(100), 99u);
}

}  // namespace
}  // namespace quillstead::foreshadow::schedule
