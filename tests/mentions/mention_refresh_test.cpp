// Re-indexing only the chapters that hold a changed card's strings gives
// the rows a whole rebuild gives, on cards whose names overlap.
#include <gtest/gtest.h>

#include <set>

#include "mentions/mentions.h"
#include "support/fixture_book.h"

namespace quillstead::mentions {
namespace {

// Every helper here works on the one `conn` of the fixture book. A test seeds cards and chapters,
// builds the index whole, changes cards through change_cards() and then compares rows() with a
// rebuild.
class MentionRefresh : public testing::FixtureBook {
 protected:
  void exec(const std::string& sql) { testing::exec_ok(conn, sql); }
  std::string text(const std::string& sql) {
    auto v = db::query_text(conn, sql);
    EXPECT_TRUE(v && *v) << sql;
    return v && *v ? **v : "<none>";
  }
  // One string for the whole table, such as "3@12:0..2,3@12:4..6". COALESCE turns an empty table
  // into '', because a NULL answer would fail the expectation in text().
  std::string rows() {
    return text(
        "SELECT COALESCE(group_concat(entity_id || '@' || chapter_id || ':' || start_offset || "
        "'..' || end_offset), '') FROM (SELECT * FROM mentions ORDER BY chapter_id, "
        "start_offset)");
  }
  // The cards, a deleted chapter and a chapter of another draft; built whole.
  void seed(const std::string& extra) {
    // Chapter 11 starts with rows 1@11:0..2, 2@11:8..10 and 1@11:11..13: the first 长江, at 3..5,
    // lies inside card 2's exclude phrase. Chapter 14 is deleted and chapter 15 belongs to draft
    // 2, yet both are indexed, so a change has to reach them too. Chapter 13 names no card.
    exec(
        "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 1);"
        "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江'),"
        " (3, 'person', '张三');"
        "INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '阿照');"
        "INSERT INTO entity_excludes (entity_id, text) VALUES (2, '长江大桥');"
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES"
        " (11, 'a', 10, '林照过长江大桥到长江，阿照说', 1), (12, 'b', 11, '张三丰与张三', 1),"
        " (13, 'c', 12, '风月无边', 1), (14, 'd', 13, '林照在此', 1),"
        " (15, 'e', 14, '长江边的张三', 2), (16, 'f', 15, '他过长江', 1);"
        "UPDATE chapters SET deleted_at = 'x' WHERE id = 14;" +
        extra);
    ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  }
  // Runs `change` between reading the cards `ids` before and after it.
  void change_cards(const std::string& change, const std::vector<std::int64_t>& ids) {
    // The strings are read on both sides of the change because either set alone misses chapters.
    // After a rename the old name finds the chapters whose rows must go, and the new name finds
    // those that gain rows.
    auto named = load_card_mention_entries(conn, ids);
    ASSERT_TRUE(named.has_value());
    exec(change);
    auto after = load_card_mention_entries(conn, ids);
    ASSERT_TRUE(after.has_value());
    named->insert(named->end(), after->begin(), after->end());
    auto r = reindex_mentions_naming(conn, *named);
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  }
};

TEST_F(MentionRefresh, MendsTheRowsAWholeRebuildWrites) {
  struct Case {
    const char* name;
    const char* setup;  // before the index is built
    const char* change;
    std::vector<std::int64_t> ids;
    // False where the new string must win nothing: 照过 starts at 1, inside 林照 at 0..2 which starts
    // earlier, and a second 张三 with id 4 loses to the smaller id 3.
    bool moves = true;  // whether any row differs afterwards
  };
  // Two cases traced: adding 张三丰 as card 4 turns 3@12:0..2 into 4@12:0..3 and leaves 3@12:4..6
  // alone. The alias 过长江 turns 2@16:2..4 into 1@16:1..4, since it starts one character before 长江.
  const Case cases[] = {
      {"a new card whose name holds another's",
       "",
       "INSERT INTO entities (id, type, name) VALUES (4, 'person', '张三丰')",
       {4}},
      {"a new card inside another card's exclude phrase",
       "",
       "INSERT INTO entities (id, type, name) VALUES (4, 'place', '江大')",
       {4}},
      {"a new card inside another card's name",
       "",
       "INSERT INTO entities (id, type, name) VALUES (4, 'person', '照过')",
       {4},
       false},
      {"a new card equal to an older one keeps off its spans",
       "",
       "INSERT INTO entities (id, type, name) VALUES (4, 'person', '张三')",
       {4},
       false},
      {"a renamed card takes equal spans from a larger id",
       "",
       "UPDATE entities SET name = '张三' WHERE id = 1",
       {1}},
      {"a deleted card leaves its spans to an equal name",
       "INSERT INTO entities (id, type, name) VALUES (4, 'person', '张三')",
       "UPDATE entities SET deleted_at = 'x' WHERE id = 3",
       {3}},
      {"a deleted card with rows in a deleted chapter",
       "",
       "UPDATE entities SET deleted_at = 'x' WHERE id = 1",
       {1}},
      {"a restored card",
       "UPDATE entities SET deleted_at = 'x' WHERE id = 1",
       "UPDATE entities SET deleted_at = NULL WHERE id = 1",
       {1}},
      {"a renamed card", "", "UPDATE entities SET name = '林远' WHERE id = 1", {1}},
      {"a name cut to one character", "", "UPDATE entities SET name = '照' WHERE id = 1", {1}},
      {"an alias that takes a span from another card",
       "",
       "INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '过长江')",
       {1}},
      {"a new name that loses to a match starting earlier",
       "",
       "UPDATE entities SET name = '三丰' WHERE id = 1",
       {1}},
      {"an exclude phrase dropped", "", "DELETE FROM entity_excludes WHERE entity_id = 2", {2}},
      {"an exclude phrase changed",
       "",
       "UPDATE entity_excludes SET text = '江边' WHERE entity_id = 2",
       {2}},
      {"an exclude phrase added",
       "",
       "INSERT INTO entity_excludes (entity_id, text) VALUES (3, '张三丰')",
       {3}},
      {"two cards at once",
       "",
       "UPDATE entities SET name = '长江大' WHERE id = 3;"
       "UPDATE entities SET deleted_at = 'x' WHERE id = 2",
       {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one book, so rows that refer to cards, chapters and drafts go before those
    // they refer to. Chapters up to id 10 are not the seed's and stay.
    exec(
        "DELETE FROM mentions; DELETE FROM entity_aliases; DELETE FROM entity_excludes;"
        "DELETE FROM entities; DELETE FROM chapters WHERE id > 10; DELETE FROM drafts WHERE id = "
        "2;");
    seed(c.setup);
    const auto before = rows();
    change_cards(c.change, c.ids);
    const auto mended = rows();
    // Keeps a case from passing idly: unless `moves` is false, the change must really have altered
    // a row.
    EXPECT_EQ(mended != before, c.moves) << mended;
    // With the table emptied, the rebuild cannot keep a row the mending left behind, so the
    // comparison is with an index made from nothing.
    exec("DELETE FROM mentions");
    ASSERT_TRUE(rebuild_mention_index(conn).has_value());
    EXPECT_EQ(mended, rows());
  }
}

// Chapters without the changed strings are not read again; an index not
// marked current is rebuilt whole.
TEST_F(MentionRefresh, ReadsOnlyChaptersThatHoldTheStrings) {
  seed("");
  // A row no matcher would write: it stays while its chapter is left alone.
  exec(
      "UPDATE mentions SET start_offset = 1, end_offset = 3 WHERE chapter_id = 12 AND "
      "start_offset = 4");
  const auto odd = rows();
  // Chapter 12 holds none of 林照, 阿照 and 林远, so the planted row must outlive this call. Chapter 11
  // holds the old name and loses its 0..2 row.
  change_cards("UPDATE entities SET name = '林远' WHERE id = 1", {1});
  EXPECT_NE(rows().find("3@12:1..3"), std::string::npos) << rows();
  EXPECT_EQ(rows().find("1@11:0..2"), std::string::npos) << rows();
  EXPECT_NE(rows(), odd);

  // Without this key the same kind of call has to rebuild everything. The planted row then goes
  // although chapter 12 still holds none of the changed strings, and the key is written again.
  exec("DELETE FROM meta WHERE key = 'mention_index_version'");
  change_cards("UPDATE entities SET name = '林照' WHERE id = 1", {1});
  EXPECT_EQ(rows().find("3@12:1..3"), std::string::npos) << rows();
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'mention_index_version'"), "1");
  const auto mended = rows();
  exec("DELETE FROM mentions");
  ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  EXPECT_EQ(mended, rows());
}

}  // namespace
}  // namespace quillstead::mentions
