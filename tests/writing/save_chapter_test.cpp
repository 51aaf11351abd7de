// Saving a chapter on a real book file: the save body of novel chapters, the
// screenplay path with its source checks, and the restore that now runs the
// same body.
#include "writing/save_chapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chapters/catalogue.h"
#include "chapters/word_stats.h"
#include "json/value.h"
#include "json/writer.h"
#include "script/script_line.h"
#include "structure/stages.h"
#include "text/hash.h"
#include "writing/chapter_fixtures.h"
#include "writing/ignore_change.h"
#include "writing/snapshots.h"

namespace quillstead::writing {
namespace {

using script::LineKind;
using script::ScriptLine;
using testing::quoted;

// The count helper of the fixture expects a non-zero answer; these counts
// may be zero.
std::int64_t rows(db::Connection& conn, const std::string& from_where) {
  // A failed query or a missing answer records a failure and gives -1, a number no count can
  // equal, so a caller that expects 0 rows fails as well.
  auto v = db::query_int64(conn, "SELECT count(*) FROM " + from_where);
  EXPECT_TRUE(v && *v) << from_where;
  return v && *v ? **v : -1;
}

// Builds a stage over the half-open range from start to end: in 前半后半, 0..2 is 前半 and 2..4 is 后半.
// The other fields keep their defaults, so a test that depends on one of them has to set it
// itself.
ai::structure::ChapterStage stage(const std::string& title, std::uint64_t start,
                                  std::uint64_t end) {
  ai::structure::ChapterStage s;
  s.title = title;
  s.start = start;
  s.end = end;
  return s;
}

// Adds a short way to save and readers that fetch the stored rows with plain SQL. Tests can thus
// compare what a save answered with what it wrote, without relying on the code under test for both
// sides.
class SaveChapter : public testing::ChapterBook {
 protected:
  // Sends text and, when given, a stage edit, but no script_lines. Tests that need line records of
  // their own build a SaveChapterRequest and call save_chapter directly.
  std::expected<ChapterSaveOutcome, AppError> save(
      std::int64_t chapter, const std::string& text,
      std::optional<ai::structure::ContinueStageWrite> edit = std::nullopt) {
    SaveChapterRequest request;
    request.chapter_id = chapter;
    request.content = text;
    request.stage_edit = std::move(edit);
    return save_chapter(conn, std::move(request));
  }
  std::string content(std::int64_t chapter) {
    return testing::text_of(conn, "SELECT content FROM chapters WHERE id = " + id(chapter));
  }
  // The million is added in SQL and taken off again here because the fixture's reader expects a
  // non-zero answer. A stored count of 0 travels as 1000000 and comes back as 0.
  std::int64_t word_count(std::int64_t chapter) {
    return testing::int_of(conn,
                           "SELECT word_count + 1000000 FROM chapters WHERE id = " + id(chapter)) -
           1000000;
  }
  // Sums the draft's logged words, with 0 when it has no log row. The result may be negative: a
  // save that adds 3 followed by one that removes 5 gives -2. The million keeps such small or zero
  // sums away from the zero that the fixture's reader rejects.
  std::int64_t logged(std::int64_t draft = 1) {
    return testing::int_of(conn,
                           "SELECT 1000000 + COALESCE((SELECT SUM(words) FROM writing_log_drafts "
                           "WHERE draft_id = " +
                               std::to_string(draft) + "), 0)") -
           1000000;
  }
  // The flag is the mere presence of the row; its value isn't looked at. A test that needs a fresh
  // start must therefore delete the row.
  bool dirty() { return rows(conn, "meta WHERE key = 'ai_changes_dirty'") == 1; }
  static std::string id(std::int64_t v) { return std::to_string(v); }
};

// The catalogue given after saves is the one read from the rows as they
// stand: the saved chapter's count and status, the others as they were.
TEST_F(SaveChapter, TheCatalogueAfterASaveIsTheOneReadFromTheRows) {
  const std::int64_t script = add_script_draft();
  const auto first = add_chapter("风起", 2);
  const auto second = add_chapter("云涌", 2);
  const auto episode = add_chapter("城门", 2, script);
  // Takes the path that writes the catalogue straight out as JSON text, while value_of loads the
  // volumes first and turns them into JSON afterwards. The test demands the same characters from
  // both, so key order and number format count too.
  auto text_of = [&](std::int64_t draft) {
    json::TextWriter out;
    auto written = chapters::write_draft_catalogue(conn, draft, nullptr, out);
    EXPECT_TRUE(written) << written.error().debug();
    return std::string(std::move(out).finish().text());
  };
  auto value_of = [&](std::int64_t draft) {
    auto volumes = chapters::load_draft_catalogue(conn, draft);
    EXPECT_TRUE(volumes) << volumes.error().debug();
    return volumes ? json::compact_text(chapters::catalogue_json(*volumes)) : "";
  };
  struct Step {
    std::int64_t chapter;
    const char* text;
    std::int64_t draft;  // whose catalogue is read after it
  };
  // Chapter 0 means no save, just a comparison, which covers each draft before its first save. The
  // other steps lengthen a chapter, empty one, shorten one, and move to the script draft and back,
  // so a catalogue left over from an earlier step would show as a difference.
  for (const Step& step : {Step{0, "", 1}, Step{first, "风起云涌，天下大乱", 1},
                           Step{second, "", 1}, Step{first, "风起", 1}, Step{0, "", script},
                           Step{episode, "城门 北\n他走了", script}, Step{second, "又一段", 1}}) {
    SCOPED_TRACE(step.text);
    if (step.chapter) {
      auto saved = save(step.chapter, step.text);
      ASSERT_TRUE(saved) << saved.error().debug();
    }
    EXPECT_EQ(text_of(step.draft), value_of(step.draft));
  }
  // Equality alone could hold for two readings that are both stale. The last step stored 又一段,
  // three characters, so a count of 3 has to appear.
  EXPECT_NE(text_of(1).find(R"("wordCount":3)"), std::string::npos) << text_of(1);
}

TEST_F(SaveChapter, UnchangedTextOnlyCorrectsAStaleWordCount) {
  // The stored count of 9 is wrong on purpose: the text has four characters.
  const auto ch = add_chapter("风起云涌", 9);
  const auto updated =
      testing::text_of(conn, "SELECT updated_at FROM chapters WHERE id = " + id(ch));
  auto saved = save(ch, "风起云涌");
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_EQ(saved->word_count, 4);
  EXPECT_EQ(word_count(ch), 4);
  // Correcting 9 to 4 is no edit by the writer, so it leaves no snapshot, no log row and the old
  // updated_at. The log must not show five words lost here; a screenplay, tested further down,
  // does log such a correction.
  EXPECT_EQ(rows(conn, "snapshots WHERE chapter_id = " + id(ch)), 0);
  EXPECT_EQ(rows(conn, "writing_log_drafts"), 0);
  EXPECT_EQ(testing::text_of(conn, "SELECT updated_at FROM chapters WHERE id = " + id(ch)),
            updated);
  EXPECT_EQ(saved->change_status, "new");
  EXPECT_EQ(saved->stats.today_words, 0);
  // A chapter without a structure row answers with no stages and revision 0, the revision that a
  // first stage edit has to name.
  EXPECT_FALSE(saved->stage_view.stages);
  EXPECT_EQ(saved->stage_view.revision, 0);
}

TEST_F(SaveChapter, ChangedTextKeepsASnapshotAndLogsTheDifference) {
  const auto ch = add_chapter("风起云涌", 4);
  auto saved = save(ch, "风起云涌，雨落");
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_EQ(content(ch), "风起云涌，雨落");
  // Punctuation counts as a character: four, the comma and two more make 7.
  EXPECT_EQ(word_count(ch), 7);
  // The snapshot holds the text that was replaced, not the one just saved.
  EXPECT_EQ(testing::text_of(conn,
                             "SELECT content FROM snapshots WHERE reason = 'auto' AND "
                             "chapter_id = " +
                                 id(ch)),
            "风起云涌");
  EXPECT_EQ(logged(), 3);
  EXPECT_EQ(saved->stats.today_words, 3);
  // A second save inside ten minutes keeps no further snapshot.
  ASSERT_TRUE(save(ch, "风起"));
  EXPECT_EQ(rows(conn, "snapshots WHERE chapter_id = " + id(ch)), 1);
  // The log adds both saves up: 7 - 4 = 3, then 2 - 7 = -5, together -2. The missing second
  // snapshot doesn't keep the second save out of the log.
  EXPECT_EQ(logged(), -2);
}

TEST_F(SaveChapter, AFailureLateInTheSaveRollsBackEverythingBeforeIt) {
  const auto ch = add_chapter("风起云涌", 4);
  testing::exec_ok(conn, "INSERT INTO entities (type, name) VALUES ('person', '风起')");
  // The log is written last of all: text, snapshot and mentions come before.
  testing::exec_ok(conn,
                   "CREATE TRIGGER refuse_log BEFORE INSERT ON writing_log_drafts "
                   "BEGIN SELECT RAISE(ABORT, 'log refused'); END");
  // The new text still contains the entity's name 风起, so this save has a mention to write before
  // the trigger stops it. Without one, the check for zero mentions would prove nothing about the
  // rollback.
  auto failed = save(ch, "风起，雨落");
  ASSERT_FALSE(failed);
  // The trigger's own message comes back as the database error, which shows that the save failed
  // at the log and not at some earlier step.
  EXPECT_EQ(failed.error(), AppError::database("log refused"));
  EXPECT_EQ(content(ch), "风起云涌");
  EXPECT_EQ(word_count(ch), 4);
  EXPECT_EQ(rows(conn, "snapshots"), 0);
  EXPECT_EQ(rows(conn, "mentions"), 0);
  testing::exec_ok(conn, "DROP TRIGGER refuse_log");
  // The same save passes once the trigger is gone and leaves one mention, so the zero mentions
  // above came from the rollback and not from a name that wasn't found.
  ASSERT_TRUE(save(ch, "风起，雨落"));
  EXPECT_EQ(rows(conn, "mentions WHERE chapter_id = " + id(ch)), 1);
}

// Every statement of a save is the connection's own: once a save of each
// shape has prepared its statements, saves of those shapes prepare nothing.
TEST_F(SaveChapter, LaterSavesPrepareNoStatement) {
  const auto ch = add_chapter("他来了，她走了", 6);
  testing::exec_ok(conn, "INSERT INTO entities (type, name) VALUES ('person', '她走')");
  testing::exec_ok(conn,
                   "INSERT INTO ai_observations (name, kind, field, chapter_id) VALUES "
                   "('他', 'person', '性格', " +
                       id(ch) + ")");
  // Due far ahead, so every save looks for the chapter's position.
  testing::exec_ok(conn,
                   "INSERT INTO setting_plans (draft_id, entity_id, key, action, ordinal) "
                   "SELECT 1, id, '身份', 'set', 99 FROM entities");
  // A letter change, punctuation only, the mention moved, gone, and back.
  const char* const texts[] = {"他来了，她留下了", "他来了。她留下了！", "她走了，他来了",
                               "他们都来了", "他来了，她走了"};
  std::uint64_t before = 0;
  // The first round may prepare whatever it needs. The last text equals the one the chapter began
  // with, so the second round starts from the same text and repeats the same five changes, and the
  // counter read at its start must not move.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) before = conn.prepare_count();
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      auto saved = save(ch, text);
      ASSERT_TRUE(saved) << saved.error().debug();
    }
  }
  EXPECT_EQ(conn.prepare_count(), before);
  // Guards against a test that passes because the saves did nothing: the final text holds 她走 once,
  // and the letter changes on a chapter with an observation have set the recheck flag.
  EXPECT_EQ(rows(conn, "mentions WHERE chapter_id = " + id(ch)), 1);
  EXPECT_TRUE(dirty());
}

// The statements a call runs, by their SQL text.
std::vector<std::string> statements_run(db::Connection& conn, const std::function<void()>& call) {
  std::vector<std::string> seen;
  // The callback is a plain C function and can't capture, so the vector travels as the context
  // pointer. sqlite3_sql gives the text as it was prepared, with parameters not filled in, which
  // lets a caller compare it with the text of a known query.
  sqlite3_trace_v2(
      conn.raw(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* stmt, void*) {
        static_cast<std::vector<std::string>*>(out)->push_back(
            sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
      },
      &seen);
  call();
  // The trace has to come off before returning. SQLite holds the address of the local vector, and
  // a statement run later would write through a dangling pointer.
  sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
  return seen;
}

// A save after a save follows the draft's total from the one before rather
// than summing every chapter again.
TEST_F(SaveChapter, ASaveAfterASaveDoesNotSumTheDraft) {
  const auto ch = add_chapter("风起云涌", 4);
  add_chapter("另一章", 3);
  // This first save gives the connection a total to follow; the traced one after it is the save
  // under test.
  ASSERT_TRUE(save(ch, "风起云涌，雨落"));
  std::expected<ChapterSaveOutcome, AppError> saved;
  const auto seen = statements_run(conn, [&] { saved = save(ch, "风起"); });
  ASSERT_TRUE(saved) << saved.error().debug();
  for (const auto& sql : seen) EXPECT_NE(sql, chapters::word_stats_query());
  // Skipping the sum must not cost accuracy: 风起 counts 2 and the untouched 另一章 counts 3.
  EXPECT_EQ(saved->stats.book_words, 2 + 3);
}

// Whatever happens between two saves, the total they answer is the sum of
// the live chapters as committed.
TEST_F(SaveChapter, TheRememberedTotalNeverOutlivesAChange) {
  const auto ch = add_chapter("风起云涌", 4);
  const auto other = add_chapter("另一章", 3);
  // A second connection to the same book file, for a change that reaches the rows without passing
  // through conn.
  auto peer = db::Connection::open(dir.path() / "书.dirad", db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(peer);
  // The reference value, computed afresh from the chapter rows. NOT INDEXED keeps SQLite from
  // answering out of an index on chapters, so the figure comes from the table itself. Deleted
  // chapters and deleted drafts are left out, as the remembered total must leave them out too.
  const auto sum = [&] {
    return testing::int_of(conn,
                           "SELECT 1000000 + COALESCE(SUM(c.word_count), 0) FROM chapters c "
                           "NOT INDEXED JOIN drafts d ON d.id = c.draft_id WHERE c.draft_id = 1 "
                           "AND c.deleted_at IS NULL AND d.deleted_at IS NULL") -
           1000000;
  };
  // One change to slip in between two saves. The steps run in order on the same book and their
  // effects add up: once the other chapter is deleted, it stays deleted for the steps that follow.
  struct Step {
    const char* what;
    std::function<void()> between;
  };
  const Step steps[] = {
      {"nothing", [] {}},
      {"this connection writes another chapter",
       [&] {
         testing::exec_ok(conn, "UPDATE chapters SET word_count = 40 WHERE id = " + id(other));
       }},
      {"another connection writes",
       [&] {
         // Committed by the other connection, so nothing that conn runs itself tells of the new
         // count.
         testing::exec_ok(*peer, "UPDATE chapters SET word_count = 7 WHERE id = " + id(other));
       }},
      {"a chapter is deleted",
       [&] {
         testing::exec_ok(conn, "UPDATE chapters SET deleted_at = 'x' WHERE id = " + id(other));
       }},
      {"a write rolled back",
       [&] { testing::exec_ok(conn, "BEGIN; UPDATE chapters SET deleted_at = NULL; ROLLBACK;"); }},
      {"a save that fails",
       [&] {
         testing::exec_ok(conn,
                          "CREATE TRIGGER refuse_log BEFORE INSERT ON writing_log_drafts "
                          "BEGIN SELECT RAISE(ABORT, 'log refused'); END");
         // This save is refused at the log, the last thing it writes. Ten characters were already
         // counted by then, and a total remembered from them would be wrong, because the rollback
         // puts the old text back.
         EXPECT_FALSE(save(ch, "一二三四五六七八九十"));
         testing::exec_ok(conn, "DROP TRIGGER refuse_log");
       }},
  };
  bool flip = false;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // From the second step on this repeats the text that the step before left behind, so a save of
    // unchanged text stands in front of the change as well. The save after the change then has the
    // other text and must move the total by the right difference.
    ASSERT_TRUE(save(ch, flip ? "风起" : "风起云涌，雨落"));
    step.between();
    flip = !flip;
    auto saved = save(ch, flip ? "风起" : "风起云涌，雨落");
    ASSERT_TRUE(saved) << saved.error().debug();
    EXPECT_EQ(saved->stats.book_words, sum());
    // The plain reading of the statistics must agree with the sum too, not just the answer of the
    // save.
    auto read = chapters::read_word_stats(conn, 1);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->book_words, sum());
  }
}

TEST_F(SaveChapter, OnlyALetterChangeMarksTheAiChangesForRecheck) {
  struct Case {
    const char* text;
    bool dirty;
  } cases[] = {{"他来了。她走了！", false}, {"他来了，她  走了", false}, {"他来了，她留下", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share one book, so the flag of an earlier case would otherwise still be there and
    // make a later false case fail.
    testing::exec_ok(conn, "DELETE FROM meta WHERE key = 'ai_changes_dirty'");
    // A new chapter for each case lets each edit start from the same text. Going on from the last
    // case's text would compare something other than what the table shows.
    const auto ch = add_chapter("他来了，她走了", 6);
    testing::exec_ok(conn,
                     "INSERT INTO ai_observations (name, kind, field, chapter_id) VALUES "
                     "('他', 'person', '性格', " +
                         id(ch) + ")");
    ASSERT_TRUE(save(ch, c.text));
    EXPECT_EQ(content(ch), c.text);
    // Swapped punctuation and added spaces leave the letters 他来了她走了 as they were and set nothing.
    // The last case replaces 走了 with 留下, which may alter what was observed about 他.
    EXPECT_EQ(dirty(), c.dirty);
  }
}

TEST_F(SaveChapter, AnAnalysisThatKeptOnlyTheHashReceivesTheOldText) {
  const auto kept = add_chapter("旧的正文", 4);
  const auto other = add_chapter("别的正文", 4);
  // Neither row has a source_text. The first carries the fingerprint of its chapter's present
  // text, the second a hash that isn't computed from its chapter's text.
  testing::exec_ok(conn, "INSERT INTO ai_chapters (chapter_id, text_hash) VALUES (" + id(kept) +
                             ", " + quoted(text::text_fingerprint("旧的正文")) + "), (" +
                             id(other) + ", 'ffffffffffffffff')");
  ASSERT_TRUE(save(kept, "新的正文"));
  ASSERT_TRUE(save(other, "新的正文"));
  EXPECT_EQ(
      testing::text_of(conn, "SELECT source_text FROM ai_chapters WHERE chapter_id = " + id(kept)),
      "旧的正文");
  // The replaced text is filled in where its fingerprint equals the stored hash. Here it doesn't,
  // so source_text stays NULL rather than holding a text that the analysis never saw.
  EXPECT_EQ(rows(conn, "ai_chapters WHERE source_text IS NULL AND chapter_id = " + id(other)), 1);
  // The analysed text no longer matches: the chapter reads as modified.
  EXPECT_EQ(testing::text_of(conn, "SELECT change_status FROM chapters WHERE id = " + id(kept)),
            "modified");
}

TEST_F(SaveChapter, LeavingTheIgnoreBaselineRefreshesDependentChapters) {
  const auto source = add_chapter("原来的正文", 5);
  const auto dependent = add_chapter("后面一章", 4);
  testing::exec_ok(conn, "INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (" +
                             id(source) + ", '原来的正文')");
  testing::exec_ok(conn, "INSERT INTO ai_chapters (chapter_id, text_hash) VALUES (" +
                             id(dependent) + ", " + quoted(text::text_fingerprint("后面一章")) +
                             ")");
  // A stale status that only a refresh corrects.
  testing::exec_ok(conn,
                   "UPDATE chapters SET change_status = 'modified' WHERE id = " + id(dependent));
  // This pending change is the one row set up here that names both chapters: it belongs to the
  // dependent one and has the source as its old chapter. Through it an edit of the source can
  // matter to the other chapter.
  testing::exec_ok(conn,
                   "INSERT INTO ai_changes (name, kind, field, old_value, new_value, chapter_id, "
                   "old_chapter_id, verify_retry, status) VALUES ('林', 'person', '性格', "
                   "'冷', '热', " +
                       id(dependent) + ", " + id(source) + ", 1, 'pending')");
  ASSERT_TRUE(save(source, "原来的正文。"));  // still the baseline's letters
  EXPECT_EQ(
      testing::text_of(conn, "SELECT change_status FROM chapters WHERE id = " + id(dependent)),
      "modified");
  // Now the letters differ from the ignored 原来的正文, so the source leaves its baseline, and that is
  // the moment the dependent chapter's status is worked out again. The full stop added before did
  // not count as leaving.
  ASSERT_TRUE(save(source, "改过的正文"));
  // Refreshed: with only its extraction baseline the chapter is not fully analysed.
  EXPECT_EQ(
      testing::text_of(conn, "SELECT change_status FROM chapters WHERE id = " + id(dependent)),
      "new");
}

TEST_F(SaveChapter, PinsCluesAndPlansDueAtTheChaptersPosition) {
  // The book may already hold chapters. Marking them deleted takes them out of the count, so the
  // three added next stand at positions 1, 2 and 3.
  testing::exec_ok(conn, "UPDATE chapters SET deleted_at = '2020-01-01T00:00:00Z'");
  const auto first = add_chapter("一", 1);
  add_chapter("二", 1);
  const auto third = add_chapter("", 0);
  const auto script_draft = add_script_draft();
  const auto episode = add_chapter("场", 1, script_draft);
  testing::exec_ok(conn, "INSERT INTO entities (type, name) VALUES ('person', '林')");
  const auto entity = conn.last_insert_rowid();
  int anchors = 0;
  // Adds a clue that is due at a position rather than at a chapter, together with the anchor it
  // needs, and gives the clue's id. last_insert_rowid is read twice and the order matters: first
  // it is the anchor's id, used inside the second insert, then the clue's own.
  const auto clue = [&](std::int64_t chapter, int ordinal) {
    testing::exec_ok(conn,
                     "INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, "
                     "chapter_title, quote, start_offset, end_offset, source_hash, unique_quote) "
                     "VALUES (" +
                         id(chapter) + ", " + id(chapter) + ", '章', '一', 0, 1, '" +
                         std::to_string(++anchors) + "', 1)");
    testing::exec_ok(conn,
                     "INSERT INTO foreshadow_registry_clues (anchor_id, due_ordinal) VALUES (" +
                         id(conn.last_insert_rowid()) + ", " + std::to_string(ordinal) + ")");
    return conn.last_insert_rowid();
  };
  // One clue is due at the position of the chapter saved below, one at the position before it, and
  // one at position 3 but in the script draft. The first alone may be pinned.
  const auto due_here = clue(first, 3);
  const auto due_elsewhere = clue(first, 2);
  const auto other_draft = clue(episode, 3);
  testing::exec_ok(conn,
                   "INSERT INTO setting_plans (draft_id, entity_id, key, action, ordinal) "
                   "VALUES (1, " +
                       id(entity) + ", '身份', 'set', 3), (" + id(script_draft) + ", " +
                       id(entity) + ", '身份', 'set', 3)");
  // Pinned means that the position is gone and the chapter's id has taken its place. Both are
  // checked, since a clue with neither or with both would be in a half-made state.
  const auto pinned = [&](std::int64_t clue_id) {
    return rows(conn, "foreshadow_registry_clues WHERE due_ordinal IS NULL AND id = " +
                          id(clue_id) + " AND due_chapter_id = " + id(third));
  };

  // White space alone is no text yet.
  ASSERT_TRUE(save(third, " \n\u3000"));
  // The ideographic space U+3000 counts as white space here, so the chapter is still treated as
  // unwritten and its clue and plan go on waiting for position 3.
  EXPECT_EQ(pinned(due_here), 0);
  EXPECT_EQ(rows(conn, "setting_plans WHERE ordinal IS NULL"), 0);

  ASSERT_TRUE(save(third, "第三章的开头"));
  EXPECT_EQ(pinned(due_here), 1);
  EXPECT_EQ(pinned(due_elsewhere), 0);
  // Positions are counted within a draft. The same number 3 in the script draft means another
  // place, and its clue and plan stay as they are.
  EXPECT_EQ(pinned(other_draft), 0);
  EXPECT_EQ(rows(conn, "setting_plans WHERE draft_id = 1 AND ordinal IS NULL AND chapter_id = " +
                           id(third)),
            1);
  EXPECT_EQ(rows(conn, "setting_plans WHERE draft_id = " + id(script_draft) + " AND ordinal = 3"),
            1);
  // Nothing more to pin, and the earlier pin stays.
  ASSERT_TRUE(save(third, "第三章的开头，续"));
  EXPECT_EQ(pinned(due_here), 1);
  EXPECT_EQ(rows(conn, "foreshadow_registry_clues WHERE due_ordinal = 2"), 1);
}

TEST_F(SaveChapter, AStageEditOnAChapterWithoutARowStartsAtRevisionOne) {
  const auto ch = add_chapter("前半后半", 4);
  ai::structure::ContinueStageWrite edit;
  edit.content = "前半后半";
  edit.stages = {stage("起", 0, 2), stage("", 2, 4)};
  edit.manual = true;
  // No structure row exists, so the chapter stands at revision 0, and an edit that claims to have
  // seen revision 1 is refused. The refusal must not leave a row behind either.
  edit.expected_revision = 1;
  auto refused = save(ch, "前半后半", edit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "这一章的结构已有新调整，请重新打开本章");
  EXPECT_EQ(rows(conn, "ai_chapter_structures"), 0);

  edit.expected_revision = 0;
  auto saved = save(ch, "前半后半", edit);
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_EQ(saved->stage_view.revision, 1);
  EXPECT_TRUE(saved->stage_view.manual);
  ASSERT_TRUE(saved->stage_view.stages);
  ASSERT_EQ(saved->stage_view.stages->size(), 2u);
  EXPECT_EQ((*saved->stage_view.stages)[0].frame_id, "legacy:0:0:2:起");
  EXPECT_FALSE((*saved->stage_view.stages)[1].frame_id);  // untitled: no legacy id
  EXPECT_FALSE(saved->stage_view.anchor);
}

TEST_F(SaveChapter, RepeatingTheStoredStructureNeedsARevisionOnlyWhenTheTextChanged) {
  const auto ch = add_chapter("前半后半", 4);
  ai::structure::ContinueStageWrite edit;
  edit.content = "前半后半";
  edit.stages = {stage("起", 0, 2), stage("承", 2, 4)};
  edit.manual = true;
  ASSERT_TRUE(save(ch, "前半后半", edit));
  // A stored position of 1 for the first frame. The edits below ask for 5, so this number shows
  // whether an edit was really applied.
  testing::exec_ok(conn,
                   "INSERT INTO chapter_frame_notes (chapter_id, frame_id, position, "
                   "updated_at) VALUES (" +
                       id(ch) + ", 'legacy:0:0:2:起', 1, 0)");
  edit.expected_revision = 7;  // outdated, but the edit repeats what is stored
  edit.frame_position = ai::structure::FramePosition{"legacy:0:0:2:起", 5};
  auto same = save(ch, "前半后半", edit);
  ASSERT_TRUE(same) << same.error().debug();
  EXPECT_EQ(same->stage_view.revision, 1);
  // Text and structure are both unchanged, so the save ends without writing: the outdated 7 does
  // no harm, and the requested position 5 is not stored either.
  EXPECT_EQ(rows(conn, "chapter_frame_notes WHERE position = 1"), 1);

  // One added full stop makes it a real save, and now the outdated revision counts. The refusal
  // covers the whole save, so the text stays without the full stop as well.
  auto changed = save(ch, "前半后半。", edit);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(), "这一章的结构已有新调整，请重新打开本章");
  EXPECT_EQ(content(ch), "前半后半");

  edit.expected_revision = 1;
  // With the right revision the text and the frame position are written. The stages still equal
  // the stored ones, so the revision does not go up and an editor holding revision 1 stays
  // current.
  auto moved = save(ch, "前半后半。", edit);
  ASSERT_TRUE(moved) << moved.error().debug();
  EXPECT_EQ(rows(conn, "chapter_frame_notes WHERE position = 5"), 1);
  EXPECT_EQ(moved->stage_view.revision, 1);  // the structure itself was not rewritten
  EXPECT_EQ(content(ch), "前半后半。");
}

TEST_F(SaveChapter, ScreenplayUnchangedTextCorrectsTheCountAndLogsIt) {
  const auto draft = add_script_draft();
  // 内景 and 对白 make 4, as the line break isn't counted. The stored 9 is wrong on purpose.
  const auto ch = add_chapter("内景\n对白", 9, draft, R"([{"k":"h","sid":"s1"},"d"])");
  SaveChapterRequest request;
  request.chapter_id = ch;
  request.content = "内景\n对白";
  auto saved = save_chapter(conn, request);
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_EQ(saved->change_status, "new");
  EXPECT_EQ(word_count(ch), 4);
  // Unlike a novel chapter, a screenplay logs the correction of its count, 4 - 9 = -5, even though
  // no text changed and no snapshot is kept.
  EXPECT_EQ(logged(draft), -5);
  EXPECT_EQ(saved->stats.today_words, -5);
  EXPECT_EQ(rows(conn, "snapshots"), 0);
  EXPECT_EQ(testing::text_of(conn, "SELECT script_lines FROM chapters WHERE id = " + id(ch)),
            R"([{"k":"h","sid":"s1"},"d"])");
}

TEST_F(SaveChapter, ScreenplayRefusesAStageEditAndAShiftedSource) {
  const auto draft = add_script_draft();
  const auto ch = add_chapter("内景\n对白", 4, draft, R"([{"k":"h","sid":"s1"},"d"])");
  testing::exec_ok(conn, "INSERT INTO script_adaptations (chapter_id, source_snapshot) VALUES (" +
                             id(ch) + ", '原文四字')");
  SaveChapterRequest staged;
  staged.chapter_id = ch;
  staged.content = "内景\n新对白";
  // An empty stage edit is enough for the refusal: its presence counts, not what it holds.
  staged.stage_edit = ai::structure::ContinueStageWrite{};
  auto a = save_chapter(conn, staged);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(), "剧本不能写入小说主结构");

  // The stored snapshot 原文四字 has length 4, so the range 1..4 just fits and 1..5 runs one past its
  // end. Text and line kinds are the same in both rounds, which leaves the range as the sole
  // reason for the refusal.
  for (std::uint64_t end : {4u, 5u}) {
    SaveChapterRequest shifted;
    shifted.chapter_id = ch;
    shifted.content = "内景\n新对白";
    auto line = ScriptLine::object(LineKind::Dialogue);
    line.src = std::pair<std::uint64_t, std::uint64_t>{1, end};
    shifted.script_lines = std::vector{ScriptLine::object(LineKind::Heading), line};
    shifted.script_lines->front().sid = "s1";
    auto r = save_chapter(conn, shifted);
    if (end == 4) {
      EXPECT_TRUE(r) << r.error().debug();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "剧本的原文位置已变，暂未写入这次修改");
  }
  // Only the save that fitted is stored.
  EXPECT_EQ(content(ch), "内景\n新对白");
  // The accepted save went from 4 characters to 5. The refused one after it added nothing to the
  // log.
  EXPECT_EQ(logged(draft), 1);
}

TEST_F(SaveChapter, ScreenplayTextAloneKeepsHeadingsOnTheirLines) {
  const auto draft = add_script_draft();
  const auto ch = add_chapter("城门\n甲：走", 4, draft,
                              R"([{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"s"])");
  SaveChapterRequest request;
  request.chapter_id = ch;
  // The request carries text without line records, so the save has to work out which stored record
  // belongs to which line.
  request.content = "开场白\n城门\n甲：走";
  auto saved = save_chapter(conn, request);
  ASSERT_TRUE(saved) << saved.error().debug();
  // 城门 moved from the first line to the second and took its whole record along, scene id and the
  // other fields included, and 甲：走 kept its "s". The inserted line gets the plain "a". Matching by
  // line number would have turned 开场白 into the heading.
  EXPECT_EQ(testing::text_of(conn, "SELECT script_lines FROM chapters WHERE id = " + id(ch)),
            R"(["a",{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"s"])");
}

TEST_F(SaveChapter, ScreenplayKeepsAnUnreadableRowAsASnapshotBeforeReplacingIt) {
  const auto draft = add_script_draft();
  // The closing bracket is missing, so these line records can't be parsed.
  const auto ch = add_chapter("城门\n甲：走", 4, draft, R"([{"k":"h","sid":"s1"},"s")");
  // A recent snapshot would otherwise spare this save one of its own.
  testing::exec_ok(conn, "INSERT INTO snapshots (chapter_id, content, reason) VALUES (" + id(ch) +
                             ", '城门', 'auto')");
  SaveChapterRequest request;
  request.chapter_id = ch;
  request.content = "城门\n甲：走吧";
  auto saved = save_chapter(conn, request);
  ASSERT_TRUE(saved) << saved.error().debug();
  // The broken JSON is kept character for character beside the old text. The row is about to lose
  // it, and this snapshot is then the one place that still has it.
  EXPECT_EQ(rows(conn,
                 "snapshots WHERE content = '城门\n甲：走' AND script_lines = "
                 "'[{\"k\":\"h\",\"sid\":\"s1\"},\"s\"'"),
            1);
  // Nothing could be read from the old records, so both lines become plain "a" and the first is no
  // longer a heading.
  EXPECT_EQ(testing::text_of(conn, "SELECT script_lines FROM chapters WHERE id = " + id(ch)),
            R"(["a","a"])");
}

// A heading record with its scene id and, when given, its source range.
ScriptLine heading(const std::string& sid,
                   std::optional<std::pair<std::uint64_t, std::uint64_t>> src = std::nullopt) {
  auto line = ScriptLine::object(LineKind::Heading);
  line.sid = sid;
  line.src = src;
  return line;
}

TEST(CheckScriptSources, MarksAndFingerprintsSceneHeadings) {
  // In UTF-16 units 甲 and 乙 are 0 and 1, the comma 2, 丙 and 丁 3 and 4, the emoji 5 and 6, and 戊 is
  // 7, eight in all. The ranges below use these offsets.
  const std::string snapshot = "甲乙，丙丁😀戊";  // the emoji takes two UTF-16 units
  auto kept = heading("s1", std::pair<std::uint64_t, std::uint64_t>{0, 2});
  // No real fingerprint looks like this. If the value survives the check, it was carried over and
  // not computed again.
  kept.ph = "stored-ph";
  kept.m = 1;
  auto untouched = heading("s2");
  untouched.ph = "other-ph";
  const std::vector<ScriptLine> old_lines = {kept, ScriptLine::bare(LineKind::Action), untouched,
                                             ScriptLine::bare(LineKind::Action), heading("s3")};
  const std::string old_text = "一场\n动作\n二场\n动作\n三场";

  auto new_lines = old_lines;
  new_lines[4] = heading("s3", std::pair<std::uint64_t, std::uint64_t>{0, 5});  // source moved
  new_lines.push_back(ScriptLine::bare(LineKind::Action));
  new_lines.push_back(heading("s4", std::pair<std::uint64_t, std::uint64_t>{3, 7}));
  const std::string new_text = "一场\n动作\n二场\n动作\n三场\n动作\n四场";
  // The check works in place: it fills in ph and m on the new lines by comparing them with the old
  // ones, so callers must store the vector after the call, not before.
  ASSERT_TRUE(check_script_sources(new_text, new_lines, old_text, old_lines, snapshot));

  EXPECT_EQ(new_lines[0].ph, "stored-ph");  // same range: the old fingerprint
  EXPECT_EQ(new_lines[0].m, 1);             // a mark it had stays
  EXPECT_EQ(new_lines[2].ph, "other-ph");
  EXPECT_FALSE(new_lines[2].m);  // untouched, unmarked
  // The range 0..5 covers 甲乙，丙丁, and the comma drops out of the fingerprint. For s4 the range 3..7
  // covers 丙丁 and the emoji, which drops out in the same way.
  EXPECT_EQ(new_lines[4].ph, text::text_fingerprint("甲乙丙丁"));
  EXPECT_EQ(new_lines[4].m, 1);                                // its source range changed
  EXPECT_EQ(new_lines[6].ph, text::text_fingerprint("丙丁"));  // letters and digits only
  EXPECT_EQ(new_lines[6].m, 1);                                // a new scene

  // A changed line of a scene marks its heading; a changed kind alone too.
  for (auto change : {0, 1}) {
    SCOPED_TRACE(change);
    auto lines = old_lines;
    std::string text = old_text;
    if (change == 0)
      text = "一场\n动作\n二场\n动作改\n三场";
    else
      lines[3] = ScriptLine::bare(LineKind::Dialogue);
    ASSERT_TRUE(check_script_sources(text, lines, old_text, old_lines, snapshot));
    EXPECT_EQ(lines[2].m, 1);
    EXPECT_FALSE(lines[4].m);
  }
}

TEST(CheckScriptSources, RefusesRangesThatDoNotFitTheSnapshot) {
  const std::string snapshot = "甲😀乙";  // UTF-16 length 4, the pair at 1..3
  // In order: the whole text, one unit past the end, a start between the two halves of the emoji,
  // an end before the start, and an empty range. The empty range is accepted, since 3..3 lies
  // inside the text and splits no pair.
  for (auto [start, end, fits] : {std::tuple{0u, 4u, true},
                                  {0u, 5u, false},
                                  {2u, 3u, false},
                                  {3u, 1u, false},
                                  {3u, 3u, true}}) {
    SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
    auto line = ScriptLine::object(LineKind::Action);
    line.src = std::pair<std::uint64_t, std::uint64_t>{start, end};
    std::vector<ScriptLine> lines = {line};
    // The same lines go in as new and old, so the range is checked even on a line that the edit
    // leaves alone.
    auto r = check_script_sources("动作", lines, "动作", lines, snapshot);
    EXPECT_EQ(r.has_value(), fits);
    if (!r) {
      EXPECT_EQ(r.error().text(), "剧本的原文位置已变，暂未写入这次修改");
    }
  }
}

TEST(StoredScriptLines, UnreadableJsonGivesPlainLinesInStepWithTheText) {
  EXPECT_EQ(stored_script_lines("甲\n乙", std::string("not json")).size(), 2u);
  EXPECT_EQ(stored_script_lines("甲", std::nullopt).size(), 1u);
  // Readable JSON with one record for three lines: the record stays on the first line and the rest
  // is filled up. Code that walks text and records together can rely on equal lengths.
  auto lines = stored_script_lines("甲\n乙\n丙", std::string(R"([{"k":"h","sid":"x"}])"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].sid, "x");
}

TEST_F(SaveChapter, RestoringANovelSnapshotRunsTheSaveBody) {
  const auto ch = add_chapter("现在的正文很长", 7);
  testing::exec_ok(conn, "INSERT INTO snapshots (chapter_id, content, reason) VALUES (" + id(ch) +
                             ", '旧文', 'auto')");
  const auto snapshot = conn.last_insert_rowid();
  // The chapter's extraction, structure and arcs all rest on 旧文. An earlier test shows that the
  // extraction baseline alone leaves a chapter at "new", so all three are needed for it to read as
  // clean after the restore.
  testing::exec_ok(conn, "INSERT INTO ai_chapters (chapter_id, text_hash) VALUES (" + id(ch) +
                             ", " + quoted(text::text_fingerprint("旧文")) + ")");
  testing::exec_ok(conn,
                   "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, "
                   "analysis_source, primary_analysis_source) VALUES (" +
                       id(ch) +
                       ", '旧文', '[]', '旧文', '旧文'); INSERT INTO ai_chapter_arcs "
                       "(chapter_id, source_text) VALUES (" +
                       id(ch) + ", '旧文')");
  testing::exec_ok(conn, "UPDATE chapters SET change_status = 'modified' WHERE id = " + id(ch));
  ASSERT_TRUE(restore_chapter_snapshot(conn, ch, snapshot));
  EXPECT_EQ(content(ch), "旧文");
  // The restore is logged like any save: from 7 characters to 2 is -5.
  EXPECT_EQ(logged(), -5);
  // Back on the analysed text: clean again.
  EXPECT_EQ(testing::text_of(conn, "SELECT change_status FROM chapters WHERE id = " + id(ch)),
            "clean");
  // The restore kept what it replaced, even inside the ten-minute window.
  EXPECT_EQ(
      rows(conn, "snapshots WHERE chapter_id = " + id(ch) + " AND content = '现在的正文很长'"), 1);
}

TEST_F(SaveChapter, AnIgnoredEditStaysCleanUntilALetterOrDigitChanges) {
  const auto ch = add_chapter("雨夜，林照推门。", 7);
  auto ignored = ignore_chapter_change(conn, ch, std::nullopt);
  ASSERT_TRUE(ignored) << ignored.error().debug();
  EXPECT_EQ(*ignored, "clean");  // never analysed, and yet nothing left to analyse
  const struct {
    const char* text;
    const char* status;
  } saves[] = {
      {"雨夜 林照推门……\n", "clean"},     // punctuation and spacing alone
      {"雨夜，林照推门2。", "modified"},  // a digit
      {"雨夜，林照推门。", "clean"},      // back on the ignored letters
      {"雨夜，林照关门。", "modified"},   // a letter
  };
  // The saves run one after another on the same chapter. The third goes back from modified to
  // clean, which shows that leaving the ignored text doesn't discard it as a baseline.
  for (const auto& s : saves) {
    auto saved = save(ch, s.text);
    ASSERT_TRUE(saved) << saved.error().debug();
    EXPECT_EQ(saved->change_status, s.status) << s.text;
    EXPECT_EQ(testing::text_of(conn, "SELECT change_status FROM chapters WHERE id = " + id(ch)),
              s.status);
  }
}

TEST_F(SaveChapter, StagesThatCannotBeCarriedLeaveTheStoredRowAsItWas) {
  // In the first case 甲 is 0 and the emoji takes 1 and 2, so a mood starting at 2 begins in the
  // middle of the pair. In the second the first line grows from three characters to dozens while
  // the mood's line 丁戊己 is unchanged, so the mood can still be placed although the stage
  // boundaries can't.
  const struct {
    const char* why;
    const char* before;
    const char* after;
    const char* stages;
    std::size_t stages_shown;  // 0: none
  } cases[] = {
      {"a span offset inside a surrogate pair", "甲😀乙\n丙", "甲😀乙\n丙丁",
       R"([{"title":"一","startOffset":0,"endOffset":6,"moods":[{"startOffset":2,"endOffset":4,"mood":"tension","intensity":2}]}])",
       0},
      {"boundaries that no longer fit", "甲乙丙\n丁戊己",
       "甲乙子丑寅卯辰巳午未申酉戌亥子丑寅卯辰巳午未申酉戌亥子丑寅卯辰巳午未申酉戌亥子丑寅卯辰巳午"
       "未申酉戌亥子丑寅卯辰巳午未申酉戌亥子丑寅卯辰巳午未申酉戌亥\n丁戊己",
       R"([{"title":"一","startOffset":0,"endOffset":4},{"title":"二","startOffset":4,"endOffset":7,"moods":[{"startOffset":4,"endOffset":7,"mood":"anger","intensity":3}]}])",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto ch = add_chapter(c.before, 4);
    auto st = conn.prepare(
        "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, edit_version) "
        "VALUES (?1, ?2, ?3, 2)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(
        st->bind(1, ch).bind(2, std::string(c.before)).bind(3, std::string(c.stages)).run());
    // Joins the columns into one string, so a change to any of them shows in a single comparison,
    // including an edit_version that went up without need.
    const std::string row_sql =
        "SELECT source_text || '|' || stages || '|' || edit_version || '|' || manual FROM "
        "ai_chapter_structures WHERE chapter_id = " +
        id(ch);
    const std::string stored = testing::text_of(conn, row_sql);
    auto saved = save(ch, c.after);
    ASSERT_TRUE(saved) << saved.error().debug();
    // What the save answers and what it stores part ways here: whatever stages the view shows, the
    // row keeps the old source text, stages and version.
    EXPECT_EQ(testing::text_of(conn, row_sql), stored);
    if (c.stages_shown == 0) {
      EXPECT_FALSE(saved->stage_view.stages);
    } else {
      // The moods survive on one untitled stage over the whole chapter.
      ASSERT_TRUE(saved->stage_view.stages);
      ASSERT_EQ(saved->stage_view.stages->size(), c.stages_shown);
      EXPECT_EQ(saved->stage_view.stages->at(0).title, "");
      EXPECT_EQ(saved->stage_view.stages->at(0).moods.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace quillstead::writing
