/*
 * Fills books of an older schema version with rows in plain SQL, upgrades them and checks what the
 * data steps made of the rows. The number in a DataStep test's name is the version it upgrades to;
 * its book starts one version below, so the inserted rows have to fit the tables of that time. The
 * Repair tests start at 51 and call the repairs directly, as these work on the contents of a
 * current book. Many expected values are text offsets, which start at 0 and leave out the end.
 */
#include "work/schema/data_steps.h"

#include <gtest/gtest.h>

#include "script/conversion_undo.h"
#include "text/hash.h"
#include "work/repair.h"
#include "work/steps_fixture.h"

namespace quillstead::work {
namespace {

using steps_testing::StepBook;

TEST(DataStep16, MarksMoodGapsAndRefreshesChangeStatus) {
  StepBook book(15);
  book.exec(
      "INSERT INTO chapters (id, title, sort, content) VALUES (1, 'a', 0, '甲乙丙丁'), (2, 'b', 1, "
      "'甲乙'),"
      " (3, 'c', 2, '，。'), (4, 'd', 3, '甲乙');"
      // 1: a span covers 0..2, the stage runs to 4 through 丙丁: marked.
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source) VALUES"
      " (1, '甲乙丙丁', "
      "'[{\"title\":\"\",\"startOffset\":0,\"endOffset\":4,\"moods\":[{\"startOffset\":0,"
      "\"endOffset\":2,\"mood\":\"tension\",\"intensity\":1}]}]', 'x'),"
      // 2: fully covered: not marked.
      " (2, '甲乙', "
      "'[{\"title\":\"\",\"startOffset\":0,\"endOffset\":2,\"moods\":[{\"startOffset\":0,"
      "\"endOffset\":2,\"mood\":\"tension\",\"intensity\":1}]}]', 'x'),"
      // 3: no letters at all: passed over even though the stages are unreadable.
      " (3, '，。', 'broken', 'x'),"
      // 4: stages that do not fit the text: marked.
      " (4, '甲乙', '[{\"title\":\"\",\"startOffset\":0,\"endOffset\":9}]', 'x');");
  // The stored hash of chapter 2 fits its text and that of chapter 4 does not, yet both end up as
  // modified. A mood baseline that differs from the text is enough by itself.
  book.exec("INSERT INTO ai_chapters (chapter_id, text_hash) VALUES (2, '" +
            text::text_fingerprint("甲乙") + "'), (4, '" + text::text_fingerprint("甲") + "')");
  ASSERT_TRUE(book.upgrade_to(16).has_value());
  EXPECT_EQ(
      book.text(
          "SELECT group_concat(chapter_id) FROM ai_chapter_structures WHERE mood_backfill = 1"),
      "1,4");
  // Every chapter's mood baseline 'x' has other letters than its text.
  EXPECT_EQ(book.text("SELECT group_concat(change_status) FROM chapters ORDER BY id"),
            "modified,modified,modified,modified");
}

class DataStep30 : public ::testing::Test {
 protected:
  // 29 is the last version without a drafts table, so the old screenplays still sit in scripts and
  // script_episodes.
  StepBook book{29};
  // Sets up one episode in progress, one ready and one deleted; only the ready one has contents
  // chosen by the test. The string is pasted between single quotes in the SQL, so it must not
  // contain one.
  void legacy_scripts(const std::string& second_content) {
    book.exec(
        "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照');"
        "INSERT INTO scripts (id, title, is_default) VALUES (1, '旧稿', 0), (2, '主稿', 1);"
        "INSERT INTO script_episodes (id, script_id, title, sort, content_json, status, "
        "deleted_at) VALUES"
        " (1, 1, '第一集', 0, '{\"scenes\":[]}', 'generating', NULL),"
        " (2, 2, '第一集', 0, '" +
        second_content +
        "', 'ready', NULL),"
        " (3, 2, '第二集', 1, '{\"scenes\":[]}', 'ready', '2024-01-01T00:00:00Z');");
  }
};

TEST_F(DataStep30, LegacyScreenplaysBecomeDrafts) {
  legacy_scripts(
      "{\"scenes\":[{\"id\":\"s1\",\"heading\":\"山门\",\"blocks\":[{\"type\":\"action\",\"text\":"
      "\"林照来了\"}]}]}");
  ASSERT_TRUE(book.upgrade_to(30).has_value());
  // The default script comes first although its id is higher: script 2 gets sort 1 and script 1
  // gets sort 2.
  EXPECT_EQ(book.text("SELECT group_concat(legacy_script_id || ':' || sort, ',') FROM "
                      "(SELECT * FROM drafts WHERE kind = 'script' ORDER BY sort)"),
            "2:1,1:2");
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM volumes v JOIN drafts d ON d.id = v.draft_id "
                       "WHERE d.kind = 'script' AND v.title = '剧本'"),
            2);
  // The old status was generating. No run can still be at work on it after the upgrade, so it
  // settles as partial.
  EXPECT_EQ(book.text("SELECT status FROM script_adaptations WHERE legacy_episode_id = 1"),
            "partial");
  EXPECT_EQ(
      book.text("SELECT content FROM chapters c JOIN script_adaptations a ON a.chapter_id = c.id "
                "WHERE a.legacy_episode_id = 2"),
      "山门\n林照来了");
  // There is one entry for each line of the content: the heading keeps its scene id s1, the action
  // is a bare "a". The two columns have to stay in step.
  EXPECT_EQ(
      book.text(
          "SELECT script_lines FROM chapters c JOIN script_adaptations a ON a.chapter_id = c.id "
          "WHERE a.legacy_episode_id = 2"),
      R"([{"k":"h","sid":"s1"},"a"])");
  // 山门 counts two and 林照来了 four; the line break between them counts nothing.
  EXPECT_EQ(
      book.int64(
          "SELECT word_count FROM chapters c JOIN script_adaptations a ON a.chapter_id = c.id "
          "WHERE a.legacy_episode_id = 2"),
      6);
  // A deleted episode is converted like the others and keeps its time of deletion, so it does not
  // come back to life through the upgrade.
  EXPECT_EQ(
      book.text(
          "SELECT deleted_at FROM chapters c JOIN script_adaptations a ON a.chapter_id = c.id "
          "WHERE a.legacy_episode_id = 3"),
      "2024-01-01T00:00:00Z");
  // 山门 and the line break take up 0 to 2, so 林照 starts at 3 and ends before 5.
  EXPECT_EQ(book.text("SELECT start_offset || '..' || end_offset FROM mentions"), "3..5");
}

TEST_F(DataStep30, UnreadableEpisodeLeavesTheBookAtTheVersionBefore) {
  // The key appears twice in one object. A reader that took the last one would see an empty
  // episode and lose the other without a word; the step has to refuse it.
  legacy_scripts("{\"scenes\":[],\"scenes\":[]}");
  const auto r = book.upgrade_to(30);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), AppError::migration_integrity(30));
  EXPECT_EQ(book.version(), 29);
  // The version number alone could be right by chance of order. The missing table shows that the
  // schema changes of the step were undone along with it.
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'drafts'"), 0);
}

TEST(DataStep32, RebuildsScreenplayLinesAndCarriesAnchors) {
  StepBook book(31);
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);"
      "INSERT INTO chapters (id, draft_id, title, sort, content, script_lines) VALUES"
      " (10, 2, '一', 0, '林照\n又迟了？', '[\"c\",\"d\"]'),"
      " (11, 2, '二', 1, '山门', '[\"a\"]'),"
      " (12, 2, '三', 2, '山门', NULL);");
  // The anchor quotes 又迟了 (UTF-16 3..6 in the old text; 6..9 after the merge).
  const std::string old_text = "林照\n又迟了？";
  // The hash ties the offsets to the old text of the chapter, so it is computed from exactly the
  // string stored in the row above.
  book.exec(
      "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, quote, "
      "start_offset,"
      " end_offset, source_hash, unique_quote) VALUES (1, 10, 10, '一', '又迟了', 3, 6, '" +
      text::source_hash(old_text) + "', 1)");
  ASSERT_TRUE(book.upgrade_to(32).has_value());
  // A "c" line and the "d" line after it become one "s" line, joined by a full-width colon.
  EXPECT_EQ(book.text("SELECT content FROM chapters WHERE id = 10"), "林照：又迟了？");
  EXPECT_EQ(book.text("SELECT script_lines FROM chapters WHERE id = 10"), R"(["s"])");
  // The line break at offset 2 gave way to a colon, also one unit long, so 又迟了 still lies at 3..6.
  // What has to change is the hash, which now belongs to the new text.
  EXPECT_EQ(
      book.text("SELECT quote || ' ' || start_offset || '..' || end_offset || ' ' || source_hash "
                "FROM foreshadow_registry_anchor_positions WHERE anchor_id = 1"),
      "又迟了 3..6 " + text::source_hash("林照：又迟了？"));
  // The anchor row itself keeps its quote, which did not change.
  EXPECT_EQ(book.int64("SELECT start_offset FROM foreshadow_registry_anchors WHERE id = 1"), 3);
  EXPECT_EQ(book.text("SELECT script_lines FROM chapters WHERE id = 11"), R"(["a"])");
  // Chapter 12 had no line kinds at all; its single line is given "a".
  EXPECT_EQ(book.text("SELECT script_lines FROM chapters WHERE id = 12"), R"(["a"])");
}

TEST(DataStep43, RetitlesAdaptedEpisodesOfTheOldForms) {
  StepBook book(42);
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);"
      "INSERT INTO volumes (id, title, sort, draft_id) VALUES (5, '剧本', 0, 2);"
      "INSERT INTO chapters (id, draft_id, volume_id, title, sort, deleted_at) VALUES"
      " (20, 2, 5, '作废', 0, '2024-01-01'),"
      " (21, 2, 5, '山门 等 3 章', 1, NULL),"
      " (22, 2, 5, '第七章：夜雨', 2, NULL),"
      " (23, 2, 5, '序幕', 3, NULL),"
      " (24, 2, 5, '第九章', 4, NULL);"
      "INSERT INTO script_adaptations (chapter_id) VALUES (21), (22), (23), (24);"
      "INSERT INTO script_sources (chapter_id, source_draft_id, source_parts) VALUES"
      " (21, 1, "
      "'[{\"id\":1,\"title\":\"山门\",\"body\":{\"start\":0,\"end\":1},\"hash\":\"h\"},{},{}]');");
  ASSERT_TRUE(book.upgrade_to(43).has_value());
  // The number comes from the place among the live chapters, not from the old title: 第七章 is second
  // and becomes 第二集. The deleted chapter 20 is not counted, or 山门 would be second. 序幕 has neither
  // old form and keeps its title but still takes the third place, so 第九章 becomes 第四集, with nothing
  // after it as it had no name of its own.
  EXPECT_EQ(book.text("SELECT group_concat(title, '|') FROM (SELECT title FROM chapters WHERE id > "
                      "20 ORDER BY id)"),
            "第一集 · 山门|第二集 · 夜雨|序幕|第四集");
}

TEST(DataStep44, RewritesVoiceMarksInChaptersAndSnapshots) {
  StepBook book(43);
  const std::string old_text = "张三 os：走吧";
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);"
      "INSERT INTO chapters (id, draft_id, title, sort, content, script_lines) VALUES"
      " (30, 2, '一', 0, '张三 os：走吧', '[\"s\"]'), (31, 2, '二', 1, '李四：好', '[\"s\"]');"
      "INSERT INTO snapshots (id, chapter_id, content, reason, script_lines) VALUES"
      " (1, 31, '李四 vo：好', 'manual', '[\"s\"]');"
      "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, quote, "
      "start_offset,"
      " end_offset, source_hash, unique_quote) VALUES (1, 30, 30, '一', '走吧', 6, 8, '" +
      text::source_hash(old_text) + "', 1);");
  ASSERT_TRUE(book.upgrade_to(44).has_value());
  // The two marks change places: an old os is written （VO） and an old vo （OS）. Running the rewrite
  // on text already in the new form must therefore not be taken for harmless.
  EXPECT_EQ(book.text("SELECT content FROM chapters WHERE id = 30"), "张三（VO）：走吧");
  EXPECT_EQ(book.text("SELECT content FROM chapters WHERE id = 31"), "李四：好");
  // The snapshot is rewritten although the current text of its chapter has no mark. Otherwise
  // restoring it would bring the old form back.
  EXPECT_EQ(book.text("SELECT content FROM snapshots WHERE id = 1"), "李四（OS）：好");
  // The old lead-in 张三 os： is six units long, the new 张三（VO）： is seven. The quote moves from 6..8
  // to 7..9.
  EXPECT_EQ(book.text("SELECT quote || ' ' || start_offset || '..' || end_offset FROM "
                      "foreshadow_registry_anchor_positions WHERE anchor_id = 1"),
            "走吧 7..9");
}

TEST(DataStep44, KeepsAValidUndoRecordValid) {
  StepBook book(43);
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort, fidelity) VALUES (2, 'script', '剧本', 1, "
      "'balanced');"
      "INSERT INTO chapters (id, draft_id, title, sort, content, script_lines) VALUES"
      " (30, 2, '一', 0, '张三 os：走吧', '[\"s\"]');");
  auto before = script::load_script_episode(book.conn, 30);
  ASSERT_TRUE(before.has_value()) << before.error().debug();
  // The flag selects the older form of the signature, the one a record saved before this step
  // carries. The check at the end asks for the current form.
  auto legacy_signature = script::setting_tables_signature(book.conn, true);
  ASSERT_TRUE(legacy_signature.has_value());
  script::ConversionUndo record;
  record.path = "/copy.dirad";
  record.signature = *legacy_signature;
  // Episode 99 has no chapter in this book. Its entry has to come through unchanged, neither
  // dropped nor given a new hash.
  record.episodes = {{30, before->hash}, {99, "0000000000000000"}};
  ASSERT_TRUE(script::save_conversion_undo(record, book.conn).has_value());

  ASSERT_TRUE(book.upgrade_to(44).has_value());
  auto saved = script::load_conversion_undo(book.conn);
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  auto after = script::load_script_episode(book.conn, 30);
  ASSERT_TRUE(after.has_value());
  // The rewritten voice mark changes the episode's hash. If it did not, the comparison below would
  // pass even with a record nobody had updated.
  EXPECT_NE(after->hash, before->hash);
  EXPECT_EQ((*saved)->episodes,
            (std::vector<script::GeneratedEpisode>{{30, after->hash}, {99, "0000000000000000"}}));
  EXPECT_EQ((*saved)->signature, *script::setting_tables_signature(book.conn, false));
}

TEST(Repair, RestoresAnalysedSourcesFromChapterOrNewestMatchingSnapshot) {
  StepBook book(51);
  // Chapters 3 and 6 still have the text that was analysed. Chapter 4 was edited but has it in
  // snapshots 1 and 2, and chapter 5 was edited with no snapshot that fits.
  book.exec(
      "INSERT INTO chapters (id, title, sort, content) VALUES (3, 'a', 0, '现在'), (4, 'b', 1, "
      "'改过'),"
      " (5, 'c', 2, '改过'), (6, 'd', 3, '原文');"
      "INSERT INTO snapshots (id, chapter_id, content, reason) VALUES (1, 4, '原文', 'auto'), (2, "
      "4, '原文', 'auto'),"
      " (3, 4, '别的', 'auto'), (4, 5, '无关', 'auto');");
  const auto fp = [](const char* t) { return "'" + text::text_fingerprint(t) + "'"; };
  book.exec("INSERT INTO ai_chapters (chapter_id, text_hash) VALUES (3, " + fp("现在") + "), (4, " +
            fp("原文") + "), (5, " + fp("原文") + "), (6, " + fp("原文") + ")");
  book.exec("UPDATE snapshots SET content = content || '' WHERE id = 2");  // same text, newer row
  // Only the listed chapters are looked at: 3 is restored from its own text, 5 finds no match, and
  // 4 and 6 stay empty although they could be restored.
  ASSERT_TRUE(repair_ai_chapter_sources(book.conn, std::vector<std::int64_t>{3, 5}).has_value());
  EXPECT_EQ(
      book.text("SELECT group_concat(chapter_id) FROM ai_chapters WHERE source_text IS NOT NULL"),
      "3");
  ASSERT_TRUE(repair_ai_chapter_sources(book.conn, std::nullopt).has_value());
  EXPECT_EQ(book.text("SELECT source_text FROM ai_chapters WHERE chapter_id = 4"), "原文");
  EXPECT_EQ(book.text("SELECT source_text FROM ai_chapters WHERE chapter_id = 6"), "原文");
  // No text with the right hash exists for chapter 5, so its source stays NULL. That is not an
  // error, and no near match is put in its place.
  EXPECT_EQ(book.int64("SELECT source_text IS NULL FROM ai_chapters WHERE chapter_id = 5"), 1);
}

TEST(Repair, RebuildsAStaleMentionIndexOnly) {
  // The version is compared as exact text. No row, another number and "1" with a space behind it
  // all count as stale.
  for (const char* stored : {static_cast<const char*>(nullptr), "1", "2", "1 "}) {
    StepBook book(51);
    book.exec(
        "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照');"
        "INSERT INTO chapters (id, title, sort, content) VALUES (1, 'a', 0, '😀林照');"
        "INSERT INTO mentions VALUES (1, 1, 0, 1);");  // a stale row
    if (stored)
      book.exec(std::string("INSERT INTO meta VALUES ('mention_index_version', '") + stored + "')");
    ASSERT_TRUE(repair_after_open(book.conn, false).has_value());
    const bool current = stored && std::string(stored) == "1";
    // Mention offsets count characters, not UTF-16 units: the emoji is one character, so 林照 lies
    // at 1..3 where UTF-16 would give 2..4. A current index is left as it is, even with the wrong
    // row 0..1 in it.
    EXPECT_EQ(book.text("SELECT group_concat(start_offset || '..' || end_offset) FROM mentions"),
              current ? "0..1" : "1..3")
        << (stored ? stored : "no row");
    EXPECT_EQ(book.text("SELECT value FROM meta WHERE key = 'mention_index_version'"),
              current ? stored : "1");
  }
}

TEST(Repair, AFailedMentionRebuildKeepsTheOldIndex) {
  StepBook book(51);
  book.exec(
      "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照');"
      "INSERT INTO chapters (id, title, sort, content) VALUES (1, 'a', 0, '林照');"
      "INSERT INTO mentions VALUES (1, 1, 5, 7);"
      "CREATE TRIGGER refuse BEFORE INSERT ON mentions BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON mentions BEGIN SELECT RAISE(ABORT, "
      "'refused'); END;");
  // The triggers refuse inserts and updates alike, so the rebuild fails whichever way it writes
  // its rows.
  const auto r = ensure_mention_index(book.conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
  EXPECT_FALSE(book.conn.in_transaction());
  // The old row is back even if the rebuild had already cleared the table. Offsets 5..7 lie past
  // the end of the text, which shows that this is the old row and not a new one.
  EXPECT_EQ(book.text("SELECT start_offset || '..' || end_offset FROM mentions"), "5..7");
  // Without the version row the index still counts as stale, so the next repair tries again.
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM meta WHERE key = 'mention_index_version'"), 0);
}

TEST(Repair, RecoveryFlagSettlesInterruptedEpisodes) {
  for (const bool recover : {false, true}) {
    StepBook book(51);
    book.exec("PRAGMA foreign_keys = ON;");  // as every opened book runs
    book.exec(
        "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);"
        "INSERT INTO chapters (id, draft_id, title, sort, content, script_lines) VALUES"
        " (40, 2, '一', 0, '有内容', '[\"a\",\"s\"]'), (41, 2, '二', 1, 'x', '[\"a\"]'),"
        " (42, 2, '三', 2, 'y', '[\"a\"]'), (43, 2, '四', 3, '', '[\"a\"]');"
        "INSERT INTO script_adaptations (chapter_id, status, outline_json) VALUES"
        " (40, 'generating', NULL), (41, 'generating', '[]'), (42, 'generating', NULL), (43, "
        "'generating', NULL);");
    ASSERT_TRUE(repair_after_open(book.conn, recover).has_value());
    // Chapter 40 has an "s" line and is kept as partial, while 41 falls back to its stored
    // outline. 42 has neither, only text in an "a" line, and fails just like the empty 43. Without
    // the flag the run may still be going on, so nothing is touched.
    EXPECT_EQ(book.text("SELECT group_concat(chapter_id || ':' || status) FROM "
                        "(SELECT * FROM script_adaptations ORDER BY chapter_id)"),
              recover ? "40:partial,41:outline,42:failed,43:failed"
                      : "40:generating,41:generating,42:generating,43:generating");
    // Without a pending plan nothing says the run made the chapter: it stays.
    EXPECT_EQ(book.int64("SELECT COUNT(*) FROM chapters WHERE id = 43"), 1);
  }
}

}  // namespace
}  // namespace quillstead::work
