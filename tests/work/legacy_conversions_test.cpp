/*
 * Plants rows with raw SQL in a StepBook opened at a chosen schema version, runs a retitle, an
 * upgrade or an episode load, and reads the tables back. Retitling is judged through the
 * conversion undo record, whose stored episode hashes are compared with what load_script_episode
 * computes. The other tests pin down what enters that hash, how anchor offsets survive the step
 * from 31 to 32, and a full migration from version 0.
 */
#include <gtest/gtest.h>

#include "script/conversion_undo.h"
#include "text/hash.h"
#include "work/legacy/conversions.h"
#include "work/migrate.h"
#include "work/steps_fixture.h"

namespace quillstead::work::legacy {
namespace {

using steps_testing::StepBook;

class Retitle : public ::testing::Test {
 protected:
  StepBook book{51};
  void SetUp() override {
    book.exec(
        "INSERT INTO drafts (id, kind, title, sort, fidelity) VALUES (2, 'script', '剧本', 1, "
        "'balanced');"
        "INSERT INTO chapters (id, draft_id, title, sort, content, script_lines) VALUES"
        " (50, 2, '第一章', 0, '走', '[\"a\"]'), (51, 2, '第二章', 1, '来', '[\"a\"]');");
  }
  std::string hash_of(std::int64_t id) { return script::load_script_episode(book.conn, id)->hash; }
  void save(const std::vector<script::GeneratedEpisode>& episodes) {
    script::ConversionUndo record;
    record.path = "/copy.dirad";
    record.episodes = episodes;
    ASSERT_TRUE(script::save_conversion_undo(record, book.conn).has_value());
  }
  // Unwraps twice, first the load result and then the optional record, so save must have run
  // before this.
  std::vector<script::GeneratedEpisode> saved() {
    return (*script::load_conversion_undo(book.conn))->episodes;
  }
};

TEST_F(Retitle, AnUntouchedEpisodeStaysUntouchedForTheUndo) {
  save({{50, hash_of(50)}});
  ASSERT_TRUE(retitle_episode_chapters(book.conn, 50, "第一集").has_value());
  EXPECT_EQ(book.text("SELECT title FROM chapters WHERE id = 50"), "第一集");
  // hash_of runs again here, after the retitle, so the record must hold the chapter's current hash
  // and not just the one saved earlier.
  EXPECT_EQ(saved(), (std::vector<script::GeneratedEpisode>{{50, hash_of(50)}}));
}

TEST_F(Retitle, ARecordThatDoesNotListTheEpisodeOrHoldsAnotherHashStaysAsItIs) {
  // Episode 50 is listed with a hash that is not its own, episode 51 with its real one, taken
  // before any retitle.
  const std::vector<script::GeneratedEpisode> stale = {{50, "0000000000000000"}, {51, hash_of(51)}};
  save(stale);
  ASSERT_TRUE(retitle_episode_chapters(book.conn, 50, "第一集").has_value());
  ASSERT_TRUE(
      retitle_episode_chapters(book.conn, 51, "第二集").has_value());  // listed, same hash: renoted
  // The retitle of 51 renewed its entry, so the list is stored afresh. Only 50 is retitled after
  // this, and its mismatched hash must leave both entries as saved.
  save(stale);
  ASSERT_TRUE(retitle_episode_chapters(book.conn, 50, "又一集").has_value());
  EXPECT_EQ(saved(), stale);
  EXPECT_EQ(book.text("SELECT title FROM chapters WHERE id = 50"), "又一集");
}

TEST(EpisodeHash, EmptyEpisodeHashesTheDocumentedBytes) {
  StepBook book(51);
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort, fidelity) VALUES (2, 'script', '剧本', 1, "
      "'balanced');"
      "INSERT INTO chapters (id, draft_id, title, sort, content, script_lines) VALUES (60, 2, '', "
      "0, '', NULL);");
  // FNV-1a 64 of "4\n" + ["","",null,"ready",null,"",null,null].
  EXPECT_EQ(script::load_script_episode(book.conn, 60)->hash, "58d4bc6afe64d89c");
  book.exec(
      "INSERT INTO script_adaptations (chapter_id, outline_json, fidelity) VALUES (60, '[]', "
      "'loose');"
      "INSERT INTO script_sources (chapter_id, source_draft_id, source_parts) VALUES (60, 1, "
      "'[]');");
  const auto hash = script::load_script_episode(book.conn, 60)->hash;
  EXPECT_NE(hash, "58d4bc6afe64d89c");  // the outline entered the hash
  book.exec("UPDATE script_adaptations SET fidelity = 'strict'");
  EXPECT_EQ(script::load_script_episode(book.conn, 60)->hash, hash);  // fidelity does not
  const auto unreadable = AppError::script("无法读取这一集的剧本数据");
  // The JSON text null parses but is no list of parts, so the load must fail instead of treating
  // it as an empty list.
  book.exec("UPDATE script_sources SET source_parts = 'null'");
  EXPECT_EQ(script::load_script_episode(book.conn, 60).error(), unreadable);
  book.exec(
      "UPDATE script_sources SET source_parts = '[[1,\"山门\",{\"start\":0,\"end\":2},\"h\"]]'");
  EXPECT_TRUE(script::load_script_episode(book.conn, 60).has_value());
  book.exec("UPDATE script_adaptations SET outline_json = ''");
  EXPECT_EQ(script::load_script_episode(book.conn, 60).error(), unreadable);
  // outline_json still holds the text that failed above, so the different error shows that
  // deletion is reported ahead of unreadable data.
  book.exec("UPDATE chapters SET deleted_at = 'x' WHERE id = 60");
  EXPECT_EQ(script::load_script_episode(book.conn, 60).error(),
            AppError::script("找不到这一集，它可能已被删除"));
}

TEST(AnchorCarry, AnchorWhoseRangeIsDroppedKeepsAnEmptyPosition) {
  StepBook book(31);
  const std::string old_text = "内 · 山门 · 日";
  // In the old text 山门 sits at 4..6, counted in characters: 内, a space, the dot and a space come
  // before it. Anchor 1 has the matching source hash but covers only text the upgrade drops.
  // Anchor 2 has a stale hash, yet its quote is still in the text.
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);"
      "INSERT INTO chapters (id, draft_id, title, sort, content, script_lines) VALUES"
      " (10, 2, '一', 0, '内 · 山门 · 日', '[{\"k\":\"h\",\"sid\":\"s\"}]'),"
      " (11, 2, '二', 1, '林照：走', '[\"s\"]');"
      "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, quote, "
      "start_offset,"
      " end_offset, source_hash, unique_quote) VALUES"
      " (1, 10, 10, '一', '内 ', 0, 2, '" +
      text::source_hash(old_text) +
      "', 1),"
      " (2, 10, 10, '一', '山门', 4, 6, 'stale', 1),"
      " (3, 10, 10, '一', '不在', 0, 2, 'stale', 1),"
      " (4, 11, 11, '二', '走', 3, 4, 'whatever', 1);");
  ASSERT_TRUE(book.upgrade_to(32).has_value());
  EXPECT_EQ(book.text("SELECT content FROM chapters WHERE id = 10"), "山门");
  // 山门 moves from 4..6 to 0..2 because the four characters before it are gone. The dropped range
  // collapses to an empty quote at 0..0 and keeps its row.
  EXPECT_EQ(book.text("SELECT group_concat(anchor_id || ':' || quote || ':' || start_offset || "
                      "'..' || end_offset) FROM "
                      "(SELECT * FROM foreshadow_registry_anchor_positions ORDER BY anchor_id)"),
            "1::0..0,2:山门:0..2");
  // Anchor 3 could not be found and anchor 4's chapter kept its text: both untouched.
  EXPECT_EQ(book.text("SELECT quote || start_offset FROM foreshadow_registry_anchors WHERE id = 3"),
            "不在0");
}

TEST(FreshBookUpgrade, RunsEveryDataStepAndAlignsOnce) {
  StepBook book(0);
  ASSERT_TRUE(migrate_work_db(book.conn).has_value());
  EXPECT_EQ(book.version(), 51);
  EXPECT_EQ(
      book.text("SELECT group_concat(key) FROM meta WHERE key LIKE 'relation_links_aligned%'"),
      "relation_links_aligned");
}

}  // namespace
}  // namespace quillstead::work::legacy
