// The chapter change status against its baselines in a real book file.
#include "analysis/change_status.h"

#include <gtest/gtest.h>

#include "lore/entity_schema.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::ai {
namespace {

using testing::exec_ok;

// kRepunctuated swaps the comma for a space and the full stop for an ellipsis and a line break,
// while kRewritten turns 推 into 关. The first stands for edits that must not count, the second for
// an edit that must.
constexpr const char* kText = "林照推门，走进雨里。";
constexpr const char* kRepunctuated = "林照推门 走进雨里……\n";  // same letters
constexpr const char* kRewritten = "林照关门，走进雨里。";      // one letter changed

// The helpers write baseline rows straight into the tables without running an analysis, so a test
// decides exactly what is stored. refresh() then derives the status from those rows and the
// current chapter text.
class ChangeStatusTest : public testing::FixtureBook {
 protected:
  // The catalogue must be in place before a status is read, because
  // PendingRecheckKeepsTheChapterModified depends on it to tell 外貌 from 年龄. Chapter 1 starts on
  // kText with no baseline at all.
  void SetUp() override {
    lore::install_field_catalogue();
    content(kText);
  }
  // Both hooks back to how a process starts.
  void TearDown() override {
    // The hooks are not tied to the fixture's connection. Without this reset a later test in the
    // same process would inherit the catalogue, or the empty rule that one test sets itself.
    set_changing_field_rule({});
    lore::set_field_catalogue({});
  }

  // Inserts the chapter on the first call and afterwards replaces its content alone. The stored
  // status, the arc assignment and the baselines keep their values, so the next refresh() sees an
  // edit to an existing chapter. The id doubles as the sort value.
  void content(const std::string& text, std::int64_t id = 1) {
    auto st = conn.prepare(
        "INSERT INTO chapters (id, title, sort, content) VALUES (?1, 'c', ?1, ?2) "
        "ON CONFLICT(id) DO UPDATE SET content = excluded.content");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, id).bind(2, text).run());
  }
  // Binds a single text to ?1, which a statement may name several times; analysed() gives one
  // structure row three equal source texts this way.
  void bind_exec(const std::string& sql, const std::string& text) {
    auto st = conn.prepare(sql);
    ASSERT_TRUE(st) << sql;
    ASSERT_TRUE(st->bind(1, text).run()) << sql;
  }
  // Every baseline recorded on `text` under generation 0.
  void analysed(const std::string& text = kText) {
    // Hash and source text have to agree here, since a text_hash that belongs to another text
    // makes the chapter modified. These are plain inserts, so old rows must be deleted before a
    // second call.
    bind_exec("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (1, '" +
                  text::text_fingerprint(text) + "', ?1)",
              text);
    // One row holds two baselines: analysis_source for the moods and primary_analysis_source for
    // the main structure. The empty stages array still counts as an analysed chapter.
    bind_exec(
        "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
        "primary_analysis_source) VALUES (1, ?1, '[]', ?1, ?1)",
        text);
    bind_exec("INSERT INTO ai_chapter_arcs (chapter_id, source_text) VALUES (1, ?1)", text);
  }
  // The first call creates the row at generation 1 and each further call for the chapter adds one.
  // Baselines recorded by analysed() carry generation 0, so they stop fitting as soon as this has
  // run.
  void ignored(const std::string& text) {
    bind_exec(
        "INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (1, ?1) "
        "ON CONFLICT(chapter_id) DO UPDATE SET source_text = excluded.source_text, "
        "generation = generation + 1",
        text);
  }
  // Checks two things at once: the status the function returns and the one it stored in the
  // chapter row. On failure it returns an empty string, which equals no expected status, so the
  // caller's comparison fails as well.
  std::string refresh(std::int64_t id = 1) {
    auto s = refresh_change_status(conn, id);
    EXPECT_TRUE(s) << (s ? "" : s.error().debug());
    if (!s) return "";
    const std::string stored = testing::text_of(
        conn, "SELECT change_status FROM chapters WHERE id = " + std::to_string(id));
    EXPECT_EQ(stored, change_status_text(*s));
    return std::string(change_status_text(*s));
  }
};

TEST_F(ChangeStatusTest, NeverAnalysedIsNewUntilIgnored) {
  EXPECT_EQ(refresh(), "new");
  ignored(kText);
  EXPECT_EQ(refresh(), "clean");  // an ignored edit in force counts as clean
  content(kRepunctuated);
  EXPECT_EQ(refresh(), "clean");  // punctuation and spacing alone
  // The result is modified and not new although no analysis was ever stored: the ignored text
  // alone gives the chapter something to be compared with.
  content(kRewritten);
  EXPECT_EQ(refresh(), "modified");
  content(kText);
  EXPECT_EQ(refresh(), "clean");  // back on the ignored letters
}

TEST_F(ChangeStatusTest, AnalysedChapterFollowsItsLettersAndDigits) {
  analysed();
  EXPECT_EQ(refresh(), "clean");
  // The punctuation gives this text another fingerprint than the stored one, yet the chapter stays
  // clean. The hash is only held against its own source text; the chapter itself is compared by
  // letters and digits.
  content(kRepunctuated);
  EXPECT_EQ(refresh(), "clean");
  content(kRewritten);
  EXPECT_EQ(refresh(), "modified");
}

// Each case starts from a fully analysed, clean chapter and changes one thing, so the expected
// status is the effect of that change. A needed analysis that is absent or of an older generation
// gives new, while one made on other letters gives modified. An arc baseline is needed unless the
// author assigned the arc, or the assigned arc or its parent is deleted: arc 6 under deleted arc 5
// needs none, live arc 5 does.
TEST_F(ChangeStatusTest, WhatEachBaselineContributes) {
  const struct {
    const char* name;
    const char* setup;  // run after analysed()
    const char* want;
  } cases[] = {
      {"no structure yet", "DELETE FROM ai_chapter_structures", "new"},
      {"no arc yet", "DELETE FROM ai_chapter_arcs", "new"},
      {"no extraction yet", "DELETE FROM ai_chapters", "new"},
      {"manual stages need no main structure",
       "UPDATE ai_chapter_structures SET primary_analysis_source = NULL, manual = 1", "clean"},
      {"moods alone, main structure never asked",
       "UPDATE ai_chapter_structures SET primary_analysis_source = NULL", "clean"},
      {"moods alone, main structure failed",
       "UPDATE ai_chapter_structures SET primary_analysis_source = NULL, primary_retry = 1", "new"},
      {"main structure alone", "UPDATE ai_chapter_structures SET analysis_source = NULL", "clean"},
      {"arc assigned by the author",
       "DELETE FROM ai_chapter_arcs; UPDATE chapters SET arc_by_author = 1", "clean"},
      {"assigned arc was deleted",
       "DELETE FROM ai_chapter_arcs; INSERT INTO arcs (id, title, deleted_at) VALUES (5, '旧', "
       "'2024-01-01'); UPDATE chapters SET arc_id = 5",
       "clean"},
      {"parent of the assigned arc was deleted",
       "DELETE FROM ai_chapter_arcs; INSERT INTO arcs (id, title, deleted_at) VALUES (5, '上', "
       "'2024-01-01'), (6, '下', NULL); UPDATE arcs SET parent_id = 5 WHERE id = 6; "
       "UPDATE chapters SET arc_id = 6",
       "clean"},
      {"live assigned arc still needs its baseline",
       "DELETE FROM ai_chapter_arcs; INSERT INTO arcs (id, title) VALUES (5, '今'); "
       "UPDATE chapters SET arc_id = 5",
       "new"},
      {"extraction hash of another text", "UPDATE ai_chapters SET text_hash = 'ffffffffffffffff'",
       "modified"},
      {"structure under an older ignore generation",
       "INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (1, NULL, 1)",
       "new"},
      {"other baselines on other letters", "UPDATE ai_chapter_arcs SET source_text = '别的'",
       "modified"},
      {"main structure on other letters but manual",
       "UPDATE ai_chapter_structures SET primary_analysis_source = '别的', manual = 1", "clean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes what the previous case left, ignore rows included, since a leftover generation would
    // make the fresh baselines too old. Chapters let go of their arc before the arcs are deleted.
    exec_ok(conn,
            "DELETE FROM ai_chapters; DELETE FROM ai_chapter_structures; DELETE FROM "
            "ai_chapter_arcs; DELETE FROM ai_chapter_ignores; UPDATE chapters SET arc_id = NULL, "
            "arc_by_author = 0; DELETE FROM arcs");
    analysed();
    exec_ok(conn, c.setup);
    EXPECT_EQ(refresh(), c.want);
  }
}

// Structure and arc analyses are demanded only of a chapter that has a letter or digit. With kText
// their absence gives new; with punctuation alone the extraction is enough.
TEST_F(ChangeStatusTest, ExtractionAloneIsCleanOnlyWithoutLetters) {
  bind_exec("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (1, '" +
                text::text_fingerprint(kText) + "', ?1)",
            kText);
  EXPECT_EQ(refresh(), "new");
  content("，。……");
  // Source text and hash move together, because a hash left over from kText would turn the result
  // into modified.
  exec_ok(conn, "UPDATE ai_chapters SET source_text = '，。……', text_hash = '" +
                    text::text_fingerprint("，。……") + "'");
  EXPECT_EQ(refresh(), "clean");
}

TEST_F(ChangeStatusTest, IgnoredEditIsClearedOnceTheAnalysesFitAgain) {
  ignored(kText);
  analysed();
  // ignored() has set generation 1 while analysed() recorded 0. Raising all four generation
  // columns makes the analyses fit again, so that they can decide the status later in the test.
  exec_ok(conn,
          "UPDATE ai_chapters SET ignore_generation = 1; UPDATE ai_chapter_structures SET "
          "ignore_generation = 1, primary_ignore_generation = 1; UPDATE ai_chapter_arcs SET "
          "ignore_generation = 1");
  content(kRepunctuated);  // the ignored text itself no longer byte-equal, still in force
  EXPECT_EQ(refresh(), "clean");
  EXPECT_EQ(testing::text_of(conn, "SELECT COALESCE(source_text, '-') FROM ai_chapter_ignores"),
            kText);  // decided by the ignored edit: nothing cleared

  // The ignored text now has other letters than the chapter, so it is no longer in force and the
  // status comes from the analyses. From here on a refresh may clear it.
  exec_ok(conn, "UPDATE ai_chapter_ignores SET source_text = '别的字'");
  exec_ok(conn, "UPDATE ai_chapter_structures SET mood_retry = 1");
  EXPECT_EQ(refresh(), "clean");  // by analyses; a mood retry keeps the ignored text
  EXPECT_EQ(testing::text_of(conn, "SELECT COALESCE(source_text, '-') FROM ai_chapter_ignores"),
            "别的字");
  exec_ok(conn, "UPDATE ai_chapter_structures SET mood_retry = 0");
  EXPECT_EQ(refresh(), "clean");
  // The '-' stands for the cleared, now NULL, source text and the 1 is the generation. Baselines
  // are matched against that generation, so clearing must not reset it.
  EXPECT_EQ(testing::text_of(conn,
                             "SELECT COALESCE(source_text, '-') || generation FROM "
                             "ai_chapter_ignores"),
            "-1");  // the row and its generation stay
}

// The last text differs from the ignored one by 雨 turned into 风. The result is modified even
// though the generation-0 baselines no longer fit; an ignore row without a text gives new in that
// situation, as the case table above shows.
TEST_F(ChangeStatusTest, IgnoredChapterTurnsModifiedOnTheFirstLetterEdit) {
  analysed();
  ignored(kRewritten);  // generation 1: the generation-0 baselines stop fitting
  content(kRewritten);
  EXPECT_EQ(refresh(), "clean");
  content("林照关门，走进风里。");
  EXPECT_EQ(refresh(), "modified");
}

// A change row with verify_retry set holds the chapter at modified only while it is pending, its
// field may change along the story, and no ignored edit covers it. The steps switch these
// conditions one at a time on the same row, so their order matters.
TEST_F(ChangeStatusTest, PendingRecheckKeepsTheChapterModified) {
  analysed();
  content("旧章", 2);
  exec_ok(conn,
          "INSERT INTO entities (id, type, name) VALUES (7, 'person', '林照');"
          "INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, "
          "chapter_id, old_chapter_id, old_quote, verify_retry) VALUES "
          "(7, '林照', 'person', '外貌', 'a', 'b', 1, NULL, '雨', 1)");
  EXPECT_EQ(refresh(), "clean");  // 外貌 does not change along the story
  exec_ok(conn, "UPDATE ai_changes SET field = '年龄'");
  EXPECT_EQ(refresh(), "modified");
  exec_ok(conn, "UPDATE ai_changes SET status = 'accepted'");
  EXPECT_EQ(refresh(), "clean");
  // Chapter 2 is live but has no ignore row yet, so naming it as the old chapter does not excuse
  // the recheck.
  exec_ok(conn, "UPDATE ai_changes SET status = 'pending', old_chapter_id = 2");
  EXPECT_EQ(refresh(), "modified");
  exec_ok(conn, "INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (2, '旧章。')");
  EXPECT_EQ(refresh(), "clean");  // the old chapter's new text is an ignored edit
  exec_ok(conn, "UPDATE chapters SET deleted_at = '2024-01-01' WHERE id = 2");
  EXPECT_EQ(refresh(), "modified");  // a deleted chapter's ignored edit is not in force
  // With no old chapter named, the quote is searched for instead. Stripped of its ellipsis and
  // space it is 旧章, which occurs in chapter 2's ignored text 旧章。
  exec_ok(conn,
          "UPDATE chapters SET deleted_at = NULL WHERE id = 2; UPDATE ai_changes SET "
          "old_chapter_id = NULL, old_quote = '……旧章 '");
  EXPECT_EQ(refresh(), "clean");  // the quote lies in an ignored text
  // The quote no longer matches any ignored text, so the field alone keeps this row from counting.
  // That makes the next step a test of the rule and nothing else.
  exec_ok(conn, "UPDATE ai_changes SET old_quote = '无关', field = '外貌'");
  EXPECT_EQ(refresh(), "clean");
  set_changing_field_rule({});  // no catalogue installed: every field counts
  EXPECT_EQ(refresh(), "modified");
}

TEST_F(ChangeStatusTest, WritesOnlyWhatChangedAndFailsOnAMissingRow) {
  // The trigger fires for each row whose change_status is written, even with an equal value. One
  // entry after two refreshes therefore means that the second wrote nothing.
  exec_ok(conn,
          "CREATE TEMP TABLE writes (n INTEGER); CREATE TEMP TRIGGER count_writes AFTER UPDATE OF "
          "change_status ON chapters BEGIN INSERT INTO writes VALUES (1); END");
  ignored(kText);
  EXPECT_EQ(refresh(), "clean");
  EXPECT_EQ(refresh(), "clean");
  EXPECT_EQ(testing::text_of(conn, "SELECT COUNT(*) FROM writes"), "1");
  auto missing = refresh_change_status(conn, 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::database("Query returned no rows"));
}

// An ignore is in force when its text has the same letters as the chapter: 乙章，正文 matches 乙章正文, but
// 林照推门 is only the beginning of chapter 1's text.
TEST_F(ChangeStatusTest, IgnoredChaptersAndTheirScope) {
  content("乙章正文", 2);
  content("丙章正文", 3);
  exec_ok(conn,
          "INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (1, '林照推门'), "
          "(2, '乙章，正文'), (3, NULL);"
          "INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (2, 'x', "
          "'乙章的旧话')");
  auto all = load_ignored_chapters(conn, std::nullopt, false);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);  // 1 was edited after the ignore; 3 has no text
  EXPECT_EQ(all->at(2).ignored_text, "乙章，正文");
  EXPECT_EQ(all->at(2).extraction_text, "乙章的旧话");
  // The optional argument is a JSON array of chapter ids that narrows the result; nullopt leaves
  // it open. Chapter 2 lies outside [1,3], so nothing remains.
  EXPECT_EQ(load_ignored_chapters(conn, std::string("[1,3]"), false)->size(), 0u);
  EXPECT_EQ(load_ignored_chapters(conn, std::string("[2]"), false)->size(), 1u);
  EXPECT_EQ(load_ignored_chapters(conn, std::nullopt, true)->size(), 0u);

  // The order of the tests shows here. The change's own chapter is looked up first, then a named
  // old chapter, and only without one the quote. Old chapter 3 gives false although 乙章 does occur
  // in chapter 2's ignored text. Quotes are trimmed at the ends but matched with their inner
  // punctuation, so 章，正 is found.
  const struct {
    std::int64_t chapter;
    bool has_old;
    std::int64_t old_chapter;
    const char* quote;
    bool want;
  } cases[] = {
      {2, false, 0, "", true},           // its own chapter is ignored
      {1, true, 2, "无关", true},        // the old chapter is ignored
      {1, true, 3, "乙章", false},       // an old chapter decides alone
      {1, false, 0, "…… 旧话 …", true},  // trimmed quote in the extraction text
      {1, false, 0, "章，正", true},     // in the ignored text
      {1, false, 0, "…… …", false},      // nothing left of the quote
      {1, false, 0, "林照", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ignore_scope_touches(*all, c.chapter, c.has_old, c.old_chapter, c.quote), c.want)
        << c.quote;
  // The same chapter 2 that gave true above gives false once the map is empty.
  EXPECT_FALSE(ignore_scope_touches({}, 2, false, 0, "乙章"));
}

}  // namespace
}  // namespace quillstead::ai
