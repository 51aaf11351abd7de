// The checks and row writers every fact patch row goes through: colours,
// the validation of a row, the placing of a plan, the sort of a new row, the
// per-draft affinity of a relation note, and the link an "end" plan stops.
#include "fact_edit/fact_checks.h"

#include <gtest/gtest.h>

#include "fact_edit/plan_fulfill.h"
#include "facts/setting_fixture.h"

namespace quillstead::facts {
namespace {

using testing::exec_ok;
using testing::rows_of;

class FactChecks : public testing::SettingBook {
 protected:
  // Card 6 is deleted, so links to it must fail. 外号 exists just in the trash, while 身份 is in the
  // trash and also a live field, which is the difference two of the validation cases turn on.
  void SetUp() override {
    SettingBook::SetUp();
    exec_ok(conn,
            "INSERT INTO entities(id,type,name) VALUES (4,'faction','青云宗'),"
            "(5,'custom:门派','天剑阁'),(6,'faction','旧派');"
            "UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=6;"
            "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES "
            "(1,'外号','[]','[]'),(1,'身份','[]','[]');"
            "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'身份','剑客',0)");
  }
  // Turns the result into its message, with an empty string for success, so the table below can
  // state either outcome in one column.
  std::string failure(std::int64_t card, const std::string& key, const std::string& value,
                      bool link, std::optional<std::int64_t> target, bool end) {
    auto r = validate_fact_row(conn, card, key, value, link, target, end);
    return r ? "" : r.error().text();
  }
};

TEST(FactChecksColour, OnlyHashAndSixLowerCaseDigits) {
  for (const char* ok : {"#6489cc", "#000000", "#abcdef"})
    EXPECT_TRUE(check_timeline_color(std::string(ok)).has_value()) << ok;
  EXPECT_TRUE(check_timeline_color(std::nullopt).has_value());
  // Upper case is refused, not converted, and the empty string is a bad colour; having no colour
  // is written as nullopt.
  for (const char* bad : {"#6489CC", "6489cc", "#6489c", "#6489ccc", "#6489cg", ""}) {
    auto r = check_timeline_color(std::string(bad));
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().text(), "请选择有效的颜色");
  }
}

// The message depends on the target as well as the key: under 角色关系, card 4, a faction, gets the
// one about what can be linked, and card 2 the one about relations. An end is accepted for 势力,
// which can hold several targets, and refused for 所有者, which holds one.
TEST_F(FactChecks, ValidationOfARowBeforeItIsWritten) {
  struct Case {
    std::int64_t card;
    std::string key, value;
    bool link;
    std::optional<std::int64_t> target;
    bool end;
    std::string failure;
  } cases[] = {
      {1, "势力", "", true, 4, false, ""},
      {1, "势力", "", true, 4, true, ""},  // several factions: an end is allowed
      {1, "角色关系", "", true, 4, false, "请选择该资料项可以关联的设定"},
      {1, "角色关系", "", true, 2, false, "人物关系请在关系里规划"},
      {1, "关系", "", true, 2, false, "人物关系请在关系里规划"},
      {1, "势力", "", true, 6, false, "请选择该资料项可以关联的设定"},    // deleted target
      {3, "所有者", "", true, 3, false, "请选择该资料项可以关联的设定"},  // itself
      {3, "所有者", "", true, 1, false, ""},
      {3, "所有者", "", true, 1, true, "只有多对象资料项可以指定结束位置"},
      {1, "年龄", "十七", false, std::nullopt, true, "只有多对象资料项可以指定结束位置"},
      {1, "年龄", "  ", false, std::nullopt, false, "请填写变化后的值"},
      {1, "  ", "十七", false, std::nullopt, false, "请填写资料项名称"},
      {1, "外号", "阿远", false, std::nullopt, false, "这行删掉过，请先在设定卡里找回"},
      {1, "身份", "掌门", false, std::nullopt, false, ""},  // trashed, but a live field has it
      {5, "宗旨", "守山", false, std::nullopt, false, ""},
      {5, "盟友", "", true, 4, false, "请选择该资料项可以关联的设定"},
      {99, "年龄", "十七", false, std::nullopt, false, "找不到这个设定，它可能已被删除"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure(c.card, c.key, c.value, c.link, c.target, c.end), c.failure)
        << c.card << " " << c.key;
}

TEST_F(FactChecks, PlanPositions) {
  auto placed = [&](std::optional<std::int64_t> chapter, std::optional<std::uint32_t> ordinal,
                    bool written_only) -> std::expected<Plan, AppError> {
    Plan p;
    p.chapter_id = chapter;
    p.ordinal = ordinal;
    if (auto r = resolve_plan_position(conn, 1, p, written_only); !r)
      return std::unexpected(r.error());
    return p;
  };
  // Places count from 1, so 0 names nothing; 100000 is refused too, although 40 in a draft of five
  // chapters is accepted further down.
  for (std::uint32_t bad : {0u, 100000u})
    EXPECT_EQ(placed(std::nullopt, bad, false).error().text(), "章节顺序已经变了，请重试");
  EXPECT_FALSE(placed(std::nullopt, std::nullopt, false).has_value());
  // Chapter and ordinal must not both be set, even when they agree: ch[1] is the second chapter,
  // which is ordinal 2. The line above refuses the opposite, neither of them.
  EXPECT_FALSE(placed(ch[1], 2, false).has_value());
  EXPECT_FALSE(placed(999, std::nullopt, false).has_value());
  EXPECT_EQ(placed(ch[1], std::nullopt, false)->chapter_id, ch[1]);

  // Five chapters: ordinal 40 waits, ordinal 2 names the second chapter.
  auto later = placed(std::nullopt, 40, false);
  EXPECT_EQ(later->ordinal, 40u);
  EXPECT_EQ(later->chapter_id, std::nullopt);
  auto second = placed(std::nullopt, 2, false);
  EXPECT_EQ(second->chapter_id, ch[1]);
  EXPECT_EQ(second->ordinal, std::nullopt);
  // Only a chapter with text takes it when written_only.
  EXPECT_EQ(placed(std::nullopt, 2, true)->ordinal, 2u);
  // word_count is what makes a chapter count as written here; with 3 the same request changes from
  // a waiting ordinal to chapter ch[1].
  exec_ok(conn, "UPDATE chapters SET word_count=3 WHERE id=" + std::to_string(ch[1]));
  EXPECT_EQ(placed(std::nullopt, 2, true)->chapter_id, ch[1]);
}

TEST_F(FactChecks, NewRowsGoAfterTheLastAndNoteAffinitiesStayPerDraft) {
  FactRow row;
  row.entity_id = 2;
  row.key = "年龄";
  row.value = "十六";
  row.sort = -1;
  // No row id means insert. The sort that was chosen, 0 for the card's first row, is written back
  // over the -1.
  ASSERT_TRUE(write_fact_row(conn, row, std::nullopt, 1).has_value());
  EXPECT_EQ(row.sort, 0);
  // With one row at sort 4 the next must get 5; counting rows would give 1.
  exec_ok(conn, "UPDATE entity_fields SET sort=4 WHERE entity_id=2");
  row.sort = -1;
  row.key = "关系";
  row.value = "与林远不和";
  row.relation_affinity = Affinity::Hostile;
  ASSERT_TRUE(write_fact_row(conn, row, std::nullopt, 1).has_value());
  EXPECT_EQ(row.sort, 5);
  const auto note =
      std::to_string(testing::int_of(conn, "SELECT id FROM entity_fields WHERE key='关系'"));
  exec_ok(conn,
          "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1);"
          "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) VALUES (" +
              note + ",2,'close')");
  EXPECT_EQ(card_row_fact(conn, row, std::stoll(note), 1)->relation_affinity, Affinity::Hostile);

  row.relation_affinity.reset();
  // A row id means update. Clearing the affinity deletes the entry of draft 1, the draft passed
  // in, and leaves draft 2's close alone.
  ASSERT_TRUE(write_fact_row(conn, row, std::stoll(note), 1).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT draft_id,affinity FROM relation_note_affinities"),
            std::vector<std::string>{"2|close"});
}

// The chapter's row exists throughout; what fails is asking under draft 2, and then asking after
// deleted_at is set.
TEST_F(FactChecks, OnlyLiveChaptersOfTheDraftCount) {
  EXPECT_TRUE(chapter_in_draft(conn, 1, ch[2]).has_value());
  EXPECT_FALSE(chapter_in_draft(conn, 2, ch[2]).has_value());
  exec_ok(conn, "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" +
                    std::to_string(ch[2]));
  EXPECT_EQ(chapter_in_draft(conn, 1, ch[2]).error().text(), "章节顺序已经变了，请重试");
}

TEST(PlanFulfilChoice, LatestStartWinsAndOfEqualStartsTheOldestRow) {
  // Chapters in reading order. The planned place is passed as an index from 0, so 2 means chapter
  // 12.
  const std::int64_t chapters[] = {10, 11, 12, 13};
  auto link = [](std::string label, std::optional<std::int64_t> from,
                 std::optional<std::int64_t> until, std::int64_t sort) {
    FactRow r;
    r.entity_id = 1;
    r.key = "势力";
    r.target_id = 4;
    r.value = std::move(label);
    r.from_chapter = from;
    r.until_chapter = until;
    r.sort = sort;  // tells the rows apart below
    return r;
  };
  // Newest first, as the query reads them.
  std::vector<FactRow> rows = {
      link("弟子", 11, std::nullopt, 5),  // newer of the two at chapter 11
      link("弟子", 11, std::nullopt, 4),  // older: wins the tie
      link("弟子", std::nullopt, std::nullopt, 3),
      link("弟子", 13, std::nullopt, 2),  // starts after the planned chapter
      link("弟子", 10, 11, 1),            // ended before it
      link("长老", 12, std::nullopt, 0),  // another label
  };
  // At chapter 12 the 弟子 rows from chapter 11 beat the one without a start, and the older of the
  // two is the later in the list.
  EXPECT_EQ(choose_link_to_end(rows, chapters, 2, "弟子")->sort, 4);
  EXPECT_EQ(choose_link_to_end(rows, chapters, 2, "")->sort, 0);  // any label: latest start
  // At the first chapter only the base row and the one starting there qualify.
  EXPECT_EQ(choose_link_to_end(rows, chapters, 0, "弟子")->sort, 1);
  // Chapter 99 is not in the list, so that row's start has no place; the other row ended at
  // chapter 10, before chapter 12. No link is left to end.
  std::vector<FactRow> gone = {link("弟子", 99, std::nullopt, 0), link("弟子", 10, 10, 1)};
  EXPECT_EQ(choose_link_to_end(gone, chapters, 2, ""), std::nullopt);
}

}  // namespace
}  // namespace quillstead::facts
