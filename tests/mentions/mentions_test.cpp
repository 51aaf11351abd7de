/*
 * Checks the mention index from the bare matcher up to the stored rows. Cards become MentionEntity
 * values, build_mention_matcher compiles them, and match_mentions reads a text into hits of card,
 * start and end, counted in characters; other entry points count in bytes or UTF-16 units. The
 * database tests then compare stored rows with hits worked out by hand, with fresh matches, or
 * with an index built from an empty table. Rowids serve as evidence that a row was kept and not
 * written anew. The last test covers the matcher that is shared between calls while the cards stay
 * the same.
 */
#include "mentions/mentions.h"

#include <gtest/gtest.h>

#include <random>

#include "support/fixture_book.h"
#include "work/steps_fixture.h"

namespace quillstead::mentions {
namespace {

using work::steps_testing::StepBook;
using Hits = std::vector<MentionHit>;

// An entity lists its names, then its exclude phrases, then its id. A hit is {id, start, end} with
// the end exclusive, so {2, 0, 3} is card 2 over the first three characters.
struct MatchCase {
  const char* name;
  std::vector<MentionEntity> entities;
  std::string text;
  Hits want;  // characters
};

TEST(MentionMatcher, ReadsLeftmostLongestWithOwnExcludes) {
  // An exclude counts only for its own card and only when it covers the whole name. In 长江大桥边的长江
  // the first 长江 falls inside 长江大桥 and the second stands at 6..8. In 过长江大桥 the name 江大 at 2..4 is
  // only partly covered by 长江 at 1..3, but 过长江大桥 at 0..5 covers it, so the shorter exclude that
  // starts later must not hide the longer one.
  const MatchCase cases[] = {
      {"longest wins", {{{"张三"}, {}, 1}, {{"张三丰"}, {}, 2}}, "张三丰来了", {{2, 0, 3}}},
      {"same name goes to the smaller id",
       {{{"李四"}, {}, 9}, {{"李四"}, {}, 5}},
       "李四",
       {{5, 0, 2}}},
      {"own exclude drops the covered name",
       {{{"长江"}, {"长江大桥"}, 1}},
       "长江大桥边的长江",
       {{1, 6, 8}}},
      {"exclude of another card changes nothing",
       {{{"长江"}, {}, 1}, {{"黄河"}, {"长江大桥"}, 2}},
       "长江大桥",
       {{1, 0, 2}}},
      {"an exclude over part of the name does not drop it",
       {{{"长江"}, {"江大"}, 1}},
       "长江大",
       {{1, 0, 2}}},
      {"a long exclude starting earlier covers past a short one after it",
       {{{"江大"}, {"过长江大桥", "长江"}, 1}},
       "过长江大桥",
       {}},
      {"adjacent names",
       {{{"张三"}, {}, 1}, {{"李四"}, {}, 2}},
       "张三李四",
       {{1, 0, 2}, {2, 2, 4}}},
      {"an excluded name leaves the place to another card",
       {{{"长江"}, {"长江"}, 1}, {{"长江"}, {}, 2}},
       "长江",
       {{2, 0, 2}}},
      {"exact bytes only", {{{"Anna"}, {}, 1}}, "anna Ａｎｎａ", {}},
      {"one-character names are never found, aliases are",
       {{{"鹰", "苍鹰"}, {}, 1}},
       "鹰飞，苍鹰",
       {{1, 3, 5}}},
      {"only one-character names", {{{"鹰"}, {}, 1}, {{""}, {}, 2}}, "鹰鹰", {}},
      {"a name equal to its alias counts once",
       {{{"林远", "林远"}, {}, 1}},
       "林远林远",
       {{1, 0, 2}, {1, 2, 4}}},
      {"offsets count characters", {{{"张三"}, {}, 1}}, "😀张三", {{1, 1, 3}}},
      {"empty text", {{{"张三"}, {}, 1}}, "", {}},
      {"no entries", {}, "张三", {}},
  };
  for (const auto& c : cases) {
    const auto matcher = build_mention_matcher(c.entities);
    EXPECT_EQ(match_mentions(matcher, c.text), c.want) << c.name;
  }
  // Names nested in a longer one, a few and then many at one start (which
  // the automaton gives shortest first): the longest holds the place.
  {
    const std::string chars[] = {"甲", "乙", "丙", "丁", "戊", "己"};
    std::vector<MentionEntity> pairs;
    // Cards 1 to 5 are the overlapping pairs 甲乙 to 戊己, and card 9 is the whole run. The long name
    // takes 0..6 and silences the pairs in it, while 丙丁 after the comma is free again as card 3 at
    // 7..9.
    for (int i = 0; i + 1 < 6; ++i) pairs.push_back({{chars[i] + chars[i + 1]}, {}, i + 1});
    pairs.push_back({{"甲乙丙丁戊己"}, {}, 9});
    EXPECT_EQ(match_mentions(build_mention_matcher(pairs), "甲乙丙丁戊己，丙丁"),
              (Hits{{9, 0, 6}, {3, 7, 9}}));
    std::vector<MentionEntity> prefixes;
    std::string name = "山";
    // Each name extends the last by one character and its id equals its length, so a wrong winner
    // shows in the id as well as in the end. 山水 after the long name gives no hit, because the
    // names continue 山 with 云.
    for (int k = 2; k <= 40; ++k) {
      name += k % 2 ? "水" : "云";
      prefixes.push_back({{name}, {}, k});
    }
    EXPECT_EQ(match_mentions(build_mention_matcher(prefixes), "风" + name + "山水"),
              (Hits{{40, 1, 41}}));
    // Matching resumes right where the previous hit ended: the second copy is found from 40, with
    // no gap between.
    EXPECT_EQ(match_mentions(build_mention_matcher(prefixes), name + name),
              (Hits{{40, 0, 40}, {40, 40, 80}}));
  }
  // In bytes before conversion, and nothing compiled without a pattern.
  EXPECT_EQ(match_mentions_core(build_mention_matcher({{{"张三"}, {}, 1}}), "😀张三"),
            (Hits{{1, 4, 10}}));
  // A one-character name gives no pattern, so a card with nothing else leaves the matcher empty.
  EXPECT_TRUE(build_mention_matcher({{{"鹰"}, {}, 1}}).empty());
}

class MentionBook : public testing::FixtureBook {
 protected:
  void exec(const std::string& sql) { testing::exec_ok(conn, sql); }
  std::string text(const std::string& sql) {
    auto v = db::query_text(conn, sql);
    EXPECT_TRUE(v && *v) << sql;
    return v && *v ? **v : "<none>";
  }
  // Every row as entity@chapter:start..end, in chapter and start order.
  std::string rows() {
    return text(
        "SELECT COALESCE(group_concat(entity_id || '@' || chapter_id || ':' || start_offset || "
        "'..' || end_offset), '') FROM (SELECT * FROM mentions ORDER BY chapter_id, "
        "start_offset)");
  }
};

TEST_F(MentionBook, Utf16OffsetsCountSurrogatePairsOverTheLiveCards) {
  exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '张三'), (2, 'person', '李四');"
      "UPDATE entities SET deleted_at = 'x' WHERE id = 2;");
  // 😀 and 𠀀 take two UTF-16 units each: 张三 stands at 2..4, 李四 at 4..6 gives nothing because its
  // card is deleted, and the last 张三 starts at 8. In characters it would start at 6.
  auto hits = match_mentions_utf16(conn, "😀张三李四𠀀张三");
  ASSERT_TRUE(hits.has_value());
  EXPECT_EQ(*hits, (Hits{{1, 2, 4}, {1, 8, 10}}));
  // The cards cannot be loaded without this table, so the call must return the failure, worded for
  // the reader, and not an empty list of hits.
  exec("DROP TABLE entity_excludes");
  auto broken = match_mentions_utf16(conn, "张三");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().text().starts_with("读写书籍文件时出错：")) << broken.error().text();
}

// A text written character by character with the name 张三 (card 1) here
// and there, and where each name stands in characters and in UTF-16 units.
struct WrittenText {
  std::string text;
  Hits chars;
  Hits utf16;
  // Characters written so far; `u` below counts the same text in UTF-16 units. Both must move with
  // every append to `text`, or later expected hits are wrong.
  std::size_t c = 0;
  std::size_t u = 0;

  // A character of 1 + `width` bytes.
  void add(std::size_t width) {
    // The index is the byte length less one, so `width` must be 0 to 3. Only the four-byte
    // character needs a surrogate pair and adds two units.
    static const std::string widths[] = {"a", "é", "中", "😀"};
    text += widths[width];
    ++c;
    u += width == 3 ? 2 : 1;
  }
  void name() {
    text += "张三";
    // The hits are recorded before the counters move, so they start where the name starts. Both
    // characters of 张三 are single UTF-16 units, which is why both counters grow by 2.
    chars.push_back({1, c, c + 2});
    utf16.push_back({1, u, u + 2});
    c += 2;
    u += 2;
  }
};

// Characters of one to four bytes before each name, so that hits fall at
// every offset within and across eight-byte words.
TEST_F(MentionBook, OffsetsCountEveryWidthOfCharacter) {
  exec("INSERT INTO entities (id, type, name) VALUES (1, 'person', '张三')");
  WrittenText w;
  for (std::size_t k = 0; k < 40; ++k) {
    // Name k follows k % 11 characters of varying width. For k = 2 they are 中 and é, five bytes in
    // all, so the byte offset of the names drifts against any word boundary.
    for (std::size_t j = 0; j < k % 11; ++j) w.add((k * 7 + j * 3) % 4);
    w.name();
  }
  EXPECT_EQ(match_mentions(build_mention_matcher({{{"张三"}, {}, 1}}), w.text), w.chars);
  auto got = match_mentions_utf16(conn, w.text);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, w.utf16);
}

// Long runs of mixed widths between names, some longer than thousands of
// bytes, against the characters as they were written.
TEST_F(MentionBook, OffsetsCountLongRunsBetweenNames) {
  exec("INSERT INTO entities (id, type, name) VALUES (1, 'person', '张三')");
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(8);
  for (int round = 0; round < 20; ++round) {
    WrittenText w;
    for (int name = 0; name < 6; ++name) {
      // Odd rounds draw gaps of up to 5999 characters, even rounds up to 39.
      const std::size_t gap = random() % (round % 2 ? 6000 : 40);
      // Some runs of one width, so a whole stretch of bytes is alike.
      const std::size_t only = random() % 8;
      // Values 0 to 3 of `only` fill the whole gap with that one width; 4 to 7 draw a width anew
      // for each character.
      for (std::size_t j = 0; j < gap; ++j) w.add(only < 4 ? only : random() % 4);
      w.name();
    }
    ASSERT_EQ(match_mentions(build_mention_matcher({{{"张三"}, {}, 1}}), w.text), w.chars)
        << "round " << round;
    auto got = match_mentions_utf16(conn, w.text);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(*got, w.utf16) << "round " << round;
  }
}

TEST_F(MentionBook, RebuildIndexesEveryChapterRowWithTheLiveCards) {
  exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江'),"
      " (3, 'person', '旧人');"
      "INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '阿照'), (3, '旧名');"
      "INSERT INTO entity_excludes (entity_id, text) VALUES (2, '长江大桥');"
      "UPDATE entities SET deleted_at = 'x' WHERE id = 3;"
      "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES"
      " (11, 'a', 10, '😀阿照过长江大桥到长江', 1), (12, 'b', 11, '旧人林照', 1),"
      " (13, 'c', 12, '', 1);"
      "UPDATE chapters SET deleted_at = 'x' WHERE id = 12;"
      "DELETE FROM meta WHERE key = 'mention_index_version';");
  ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  // In chapter 11 the emoji counts as one character, so 阿照 is 1..3; the 长江 inside 长江大桥 is skipped
  // and the later one is 9..11. Chapter 12 is deleted but still has its row, while 旧人 in it gives
  // none because card 3 is deleted.
  EXPECT_EQ(rows(), "1@11:1..3,2@11:9..11,1@12:2..4");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'mention_index_version'"), "1");

  // The vocabulary changes: a restored card comes back, a card renamed to one
  // character and a deleted one leave.
  exec(
      "UPDATE entities SET deleted_at = NULL WHERE id = 3;"
      "UPDATE entities SET name = '照', deleted_at = NULL WHERE id = 1;"
      "DELETE FROM entity_aliases WHERE entity_id = 1;"
      "UPDATE entities SET deleted_at = 'x' WHERE id = 2;");
  ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  // Card 1 has only the name 照 left, too short to be found, and card 2 is deleted, so chapter 11
  // ends with no rows. Restored card 3 is found as 旧人 in chapter 12.
  EXPECT_EQ(rows(), "3@12:0..2");
}

// A rebuild rewrites rows where the text now reads otherwise, keeps the rows
// of chapters it reads the same in, drops rows of chapters that are gone, and
// ends with the table a rebuild from nothing gives.
TEST_F(MentionBook, RebuildTouchesOnlyWhatReadsOtherwise) {
  exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江');"
      "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES"
      " (11, 'a', 10, '林照过长江', 1), (12, 'b', 11, '长江', 1), (13, 'c', 12, '林照', 1);");
  ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  EXPECT_EQ(rows(), "1@11:0..2,2@11:3..5,2@12:0..2,1@13:0..2");
  // The rowid tells a kept row from an equal one written again, which rows() cannot show.
  const auto kept = text("SELECT rowid FROM mentions WHERE chapter_id = 13");
  // Foreign keys are off just long enough to plant a row for chapter 999, which does not exist.
  exec(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO mentions VALUES (1, 999, 0, 2);"
      "PRAGMA foreign_keys = ON;"
      "UPDATE entities SET name = '过长江' WHERE id = 2;");
  ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  const auto rebuilt = rows();
  // 过长江 now starts at 2 in chapter 11. Chapter 12 reads only 长江, which is no longer a name, so its
  // row goes, as does the one for chapter 999.
  EXPECT_EQ(rebuilt, "1@11:0..2,2@11:2..5,1@13:0..2");
  EXPECT_EQ(text("SELECT rowid FROM mentions WHERE chapter_id = 13"), kept);
  exec("DELETE FROM mentions");
  ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  EXPECT_EQ(rows(), rebuilt);
}

// A book of many megabytes, so that chapters are matched in many runs at
// once: the rebuild ends with the rows a chapter-by-chapter index from
// nothing gives, in rowid order, gone chapters between live ones dropped.
TEST_F(MentionBook, RebuildOfALargeBookEqualsIndexingEachChapterInTurn) {
  // Makes 1500 chapters with even ids from 102 to 3100. The hex and replace pair repeats 风月 at
  // least 1000 times, about 6000 bytes a chapter, and the varied beginnings make chapters differ
  // in their hits: for i = 4, chapter 108 starts with 长江大桥边长江.
  exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江'),"
      " (3, 'person', '张三');"
      "INSERT INTO chapters (id, title, sort, content, draft_id) WITH RECURSIVE n(i) AS "
      "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) SELECT 100 + 2 * i, 't', i, "
      "CASE i % 3 WHEN 0 THEN '林照' WHEN 1 THEN '长江大桥边长江' ELSE '' END || "
      "replace(hex(zeroblob(1000 + i % 7)), '00', '风月') || '张三丰林照', 1 FROM n;");
  // The cast to BLOB makes length() count bytes; on text it would count characters, a third as
  // many here. The sum is about nine million, and the bound guards the size this test depends on.
  ASSERT_GT(std::stoll(text("SELECT sum(length(CAST(content AS BLOB))) FROM chapters")), 8'000'000);
  const auto rebuild = [&] {
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx && rebuild_mention_index(conn) && tx->commit());
  };
  rebuild();
  // Chapter 110 comes from i = 5, so it has no 长江 for the new exclude to affect, and its id ends
  // in neither 4 nor 6, the endings damaged below. Its rows must keep their rowids.
  const std::string chapter_ids = "SELECT id FROM chapters WHERE id = 110";
  const std::string untouched = "SELECT group_concat(rowid) FROM mentions WHERE chapter_id = 110";
  ASSERT_EQ(text(chapter_ids), "110");
  const auto kept = text(untouched);
  // Spoils the index in several ways before the second rebuild: rows for chapter 1001, which falls
  // between 1000 and 1002, and for 999999 past the last one, missing rows, shifted offsets, and an
  // exclude that changes what chapters with 长江大桥 should hold.
  exec(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO mentions VALUES (1, 1001, 0, 2), (2, 999999, 3, 5), (3, 1, 0, 2);"
      "PRAGMA foreign_keys = ON;"
      "DELETE FROM mentions WHERE chapter_id % 10 = 4 AND rowid % 2 = 0;"
      "UPDATE mentions SET start_offset = start_offset + 1 WHERE chapter_id % 10 = 6;"
      "INSERT INTO entity_excludes (entity_id, text) VALUES (2, '长江大桥');");
  rebuild();
  // Ordering by rowid and not by offset also compares the order in which a chapter's rows are
  // stored.
  const std::string in_rowid_order =
      "SELECT group_concat(entity_id || '@' || chapter_id || ':' || start_offset || '..' || "
      "end_offset) FROM (SELECT * FROM mentions ORDER BY chapter_id, rowid)";
  const auto rebuilt = text(in_rowid_order);
  EXPECT_EQ(text(untouched), kept);

  auto tx = db::Transaction::begin(conn);
  ASSERT_TRUE(tx.has_value());
  exec("DELETE FROM mentions");
  auto entities = load_mention_entities(conn);
  ASSERT_TRUE(entities.has_value());
  const auto matcher = build_mention_matcher(*entities);
  // The chapters are copied out first, so the index is not being written while the SELECT is still
  // stepping through its rows.
  std::vector<std::pair<std::int64_t, std::string>> chapters;
  ASSERT_TRUE(
      db::for_each_row(conn, "SELECT id, content FROM chapters", [&](const db::Statement& r) {
        chapters.emplace_back(r.int64(0), r.text(1));
      }).has_value());
  for (const auto& [id, content] : chapters)
    ASSERT_TRUE(reindex_chapter_mentions(conn, matcher, id, content).has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(rebuilt, text(in_rowid_order));
}

TEST_F(MentionBook, AFailedRebuildLeavesThePreviousRowsToTheCallersRollback) {
  exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照');"
      "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (11, 'a', 10, '林照', 1);");
  ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  exec(
      "INSERT INTO entities (id, type, name) VALUES (2, 'person', '林照照');"
      "DROP TABLE entity_excludes");
  // Loading the cards fails before anything is deleted.
  EXPECT_FALSE(rebuild_mention_index(conn).has_value());
  // The test itself rolls nothing back, so this reads what the failed call left in the table.
  EXPECT_EQ(rows(), "1@11:0..2");
}

TEST(MentionIndex, ReindexAfterAnEditEqualsAFreshIndex) {
  struct Case {
    const char* name;
    const char* after;
    bool rows_kept;  // an edit that only moves mentions rewrites offsets in place
  };
  // Rows are kept when the same cards follow in the same order. "shifted" moves 0..2, 3..5 and
  // 6..8 to 2..4, 6..8 and 9..11, still cards 1, 2, 1. "cards swapped" also has three hits, but in
  // the order 2, 1, 1.
  const Case cases[] = {
      {"unchanged", "林照过长江，林照回头", true},
      {"shifted", "那天林照过了长江，林照回头", true},
      {"mention added", "林照过长江，林照回头看长江", false},
      {"mention removed", "林照过河，林照回头", false},
      {"cards swapped", "长江边的林照，林照回头", false},
      {"emptied", "", false},
  };
  StepBook book(51);
  book.exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江');"
      "INSERT INTO chapters (id, title, sort, content) VALUES (1, 'a', 0, "
      "'林照过长江，林照回头'),"
      " (2, 'b', 1, '长江');");
  auto entities = load_mention_entities(book.conn);
  ASSERT_TRUE(entities.has_value());
  const auto matcher = build_mention_matcher(*entities);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same two indexed chapters, so rows left by an earlier case cannot
    // affect which rowids are reused.
    book.exec("DELETE FROM mentions");
    ASSERT_TRUE(
        reindex_chapter_mentions(book.conn, matcher, 1, "林照过长江，林照回头").has_value());
    ASSERT_TRUE(reindex_chapter_mentions(book.conn, matcher, 2, "长江").has_value());
    const auto rowids_before = book.text(
        "SELECT group_concat(rowid) FROM (SELECT rowid FROM mentions WHERE chapter_id = 1 ORDER BY "
        "rowid)");

    ASSERT_TRUE(reindex_chapter_mentions(book.conn, matcher, 1, c.after).has_value());
    std::string expected;
    // The expected rows come from matching the new text directly, in the character offsets the
    // table stores.
    for (const auto& h : match_mentions(matcher, c.after))
      expected += (expected.empty() ? "" : ",") + std::to_string(h.entity_id) + ":" +
                  std::to_string(h.start) + ".." + std::to_string(h.end);
    EXPECT_EQ(
        book.text("SELECT COALESCE(group_concat(entity_id || ':' || start_offset || '..' || "
                  "end_offset), '') FROM (SELECT * FROM mentions WHERE chapter_id = 1 ORDER BY "
                  "start_offset)"),
        expected);
    // Reindexing chapter 1 must leave the row of chapter 2 in place.
    EXPECT_EQ(book.int64("SELECT COUNT(*) FROM mentions WHERE chapter_id = 2"), 1);
    const auto rowids_after = book.text(
        "SELECT COALESCE(group_concat(rowid), '') FROM (SELECT rowid FROM mentions WHERE "
        "chapter_id = 1 ORDER BY rowid)");
    // Only the kept cases promise anything about rowids; for the others the content alone is
    // compared.
    if (c.rows_kept) {
      EXPECT_EQ(rowids_after, rowids_before);
    }
  }
}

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
  // Compares addresses: the second call must hand out the very same matcher, not an equal one.
  EXPECT_EQ(again->get(), first->get());
  EXPECT_EQ(hits(*first), (Hits{{2, 3, 5}, {1, 8, 10}, {2, 11, 13}}));

  struct Change {
    const char* sql;
    Hits want;
  };
  // The changes add up. The alias brings 0..2, the exclude drops 3..5, the one-character name
  // drops 8..10 while the alias stays, and deleting card 2 drops 11..13.
  const Change changes[] = {
      {"INSERT INTO entity_aliases VALUES (1, '阿照')",
       {{1, 0, 2}, {2, 3, 5}, {1, 8, 10}, {2, 11, 13}}},
      {"INSERT INTO entity_excludes VALUES (2, '长江大桥')", {{1, 0, 2}, {1, 8, 10}, {2, 11, 13}}},
      {"UPDATE entities SET name = '照' WHERE id = 1", {{1, 0, 2}, {2, 11, 13}}},
      {"UPDATE entities SET deleted_at = '2024-01-01' WHERE id = 2", {{1, 0, 2}}},
  };
  // Holding the old matcher keeps its memory in use, so a new one cannot land at the same address
  // and make the EXPECT_NE below fail by chance.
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

}  // namespace
}  // namespace quillstead::mentions
