#include "mentions/mentions.h"

#include <gtest/gtest.h>

#include "work/steps_fixture.h"

namespace quillstead::mentions {
namespace {

using work::steps_testing::StepBook;

TEST(MentionMatcher, SkipsShortNamesAndCountsCharacters) {
  const std::vector<MentionEntity> entities = {
      {{"鹰", "苍鹰"}, {}, 1},
      {{"张三"}, {"张三丰"}, 2},
      {{""}, {"x"}, 3},
  };
  const auto matcher = build_mention_matcher(entities);
  EXPECT_EQ(match_mentions(matcher, "😀张三说鹰，苍鹰飞过张三丰"),
            (std::vector<MentionHit>{{2, 1, 3}, {1, 6, 8}}));
  EXPECT_TRUE(match_mentions(build_mention_matcher({{{"鹰"}, {}, 1}}), "鹰鹰").empty());
  EXPECT_TRUE(build_mention_matcher({}).empty());
}

TEST(MentionIndex, LoadsLiveCardsWithAliasesAndExcludes) {
  StepBook book(51);
  book.exec(
      "INSERT INTO entities (id, type, name, deleted_at) VALUES (1, 'person', '林照', NULL), (2, "
      "'place', '长江', NULL),"
      " (3, 'person', '旧人', '2024-01-01');"
      "INSERT INTO entity_aliases VALUES (1, '阿照'), (3, '旧名');"
      "INSERT INTO entity_excludes VALUES (2, '长江大桥');"
      "INSERT INTO chapters (id, title, sort, content, deleted_at) VALUES (1, 'a', 0, "
      "'阿照过长江大桥到长江', NULL),"
      " (2, 'b', 1, '旧人林照', '2024-01-01');");
  auto entities = load_mention_entities(book.conn);
  ASSERT_TRUE(entities.has_value());
  ASSERT_EQ(entities->size(), 2u);
  EXPECT_EQ((*entities)[0].names, (std::vector<std::string>{"林照", "阿照"}));
  EXPECT_EQ((*entities)[1].excludes, (std::vector<std::string>{"长江大桥"}));

  ASSERT_TRUE(rebuild_mention_index(book.conn).has_value());
  EXPECT_EQ(book.text("SELECT group_concat(entity_id || '@' || chapter_id || ':' || start_offset "
                      "|| '..' || end_offset)"
                      " FROM (SELECT * FROM mentions ORDER BY chapter_id, start_offset)"),
            "1@1:0..2,2@1:8..10,1@2:2..4");
  EXPECT_EQ(book.text("SELECT value FROM meta WHERE key = 'mention_index_version'"), "1");

  const auto matcher = build_mention_matcher(*entities);
  ASSERT_TRUE(reindex_chapter_mentions(book.conn, matcher, 1, "").has_value());
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM mentions WHERE chapter_id = 1"), 0);
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM mentions WHERE chapter_id = 2"), 1);
}

// Whatever the edit, a chapter's rows after a re-index are the rows a fresh
// index of the new text gives; an edit that only moves mentions keeps the
// rows themselves.
// The matcher is built once for as long as the cards read the same, and
// any change to a name, an alias, an exclude or a card's life is seen.
TEST(MentionIndex, TheCurrentMatcherIsKeptUntilTheCardsChange) {
  StepBook book(51);
  book.exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江');");
  const auto hits = [&](const std::shared_ptr<const MentionMatcher>& m) {
    return match_mentions(*m, "阿照过长江大桥，林照到长江");
  };
  auto first = current_mention_matcher(book.conn);
  ASSERT_TRUE(first.has_value());
  auto again = current_mention_matcher(book.conn);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->get(), first->get());
  EXPECT_EQ(hits(*first), (std::vector<MentionHit>{{2, 3, 5}, {1, 8, 10}, {2, 11, 13}}));

  struct Change {
    const char* sql;
    std::vector<MentionHit> want;
  };
  const Change changes[] = {
      {"INSERT INTO entity_aliases VALUES (1, '阿照')",
       {{1, 0, 2}, {2, 3, 5}, {1, 8, 10}, {2, 11, 13}}},
      {"INSERT INTO entity_excludes VALUES (2, '长江大桥')", {{1, 0, 2}, {1, 8, 10}, {2, 11, 13}}},
      {"UPDATE entities SET name = '照' WHERE id = 1", {{1, 0, 2}, {2, 11, 13}}},
      {"UPDATE entities SET deleted_at = '2024-01-01' WHERE id = 2", {{1, 0, 2}}},
  };
  auto previous = *again;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.sql);
    book.exec(c.sql);
    auto now = current_mention_matcher(book.conn);
    ASSERT_TRUE(now.has_value());
    EXPECT_NE(now->get(), previous.get());
    EXPECT_EQ(hits(*now), c.want);
    previous = *now;
  }
}

TEST(MentionIndex, ReindexAfterAnEditEqualsAFreshIndex) {
  struct Case {
    const char* name;
    const char* after;
    bool rows_kept;
  };
  const Case cases[] = {
      {"unchanged", "林照过长江，林照回头", true},
      {"shifted", "那天林照过了长江，林照回头", true},
      {"mention added", "林照过长江，林照回头看长江", false},
      {"mention removed", "林照过河，林照回头", false},
      {"cards swapped", "长江边的林照，林照回头", false},
      {"emptied", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepBook book(51);
    book.exec(
        "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江');"
        "INSERT INTO chapters (id, title, sort, content) VALUES (1, 'a', 0, "
        "'林照过长江，林照回头'),"
        " (2, 'b', 1, '长江');");
    auto entities = load_mention_entities(book.conn);
    ASSERT_TRUE(entities.has_value());
    const auto matcher = build_mention_matcher(*entities);
    ASSERT_TRUE(
        reindex_chapter_mentions(book.conn, matcher, 1, "林照过长江，林照回头").has_value());
    ASSERT_TRUE(reindex_chapter_mentions(book.conn, matcher, 2, "长江").has_value());
    const auto rowids_before = book.text(
        "SELECT group_concat(rowid) FROM (SELECT rowid FROM mentions WHERE chapter_id = 1 ORDER BY "
        "rowid)");

    ASSERT_TRUE(reindex_chapter_mentions(book.conn, matcher, 1, c.after).has_value());
    std::string expected;
    for (const auto& h : match_mentions(matcher, c.after))
      expected += (expected.empty() ? "" : ",") + std::to_string(h.entity_id) + ":" +
                  std::to_string(h.start) + ".." + std::to_string(h.end);
    EXPECT_EQ(
        book.text("SELECT COALESCE(group_concat(entity_id || ':' || start_offset || '..' || "
                  "end_offset), '') FROM (SELECT * FROM mentions WHERE chapter_id = 1 ORDER BY "
                  "start_offset)"),
        expected);
    EXPECT_EQ(book.int64("SELECT COUNT(*) FROM mentions WHERE chapter_id = 2"), 1);
    const auto rowids_after = book.text(
        "SELECT COALESCE(group_concat(rowid), '') FROM (SELECT rowid FROM mentions WHERE "
        "chapter_id = 1 ORDER BY rowid)");
    if (c.rows_kept) {
      EXPECT_EQ(rowids_after, rowids_before);
    }
  }
}

}  // namespace
}  // namespace quillstead::mentions
