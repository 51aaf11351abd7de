// The chapter write path on a real book file: the unchanged test, the
// snapshot rules (ten minutes, shrink, blank, forced), pruning per reason,
// and the mention re-index.
#include "writing/write_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foreshadow/anchors.h"
#include "writing/chapter_fixtures.h"

namespace quillstead::writing::write_path_test {
namespace {

using script::LineKind;
using script::ScriptLine;

// Drives chapter writes and checks what they leave in the chapters, snapshots, mentions and anchor
// position tables. Most tests go through `write`, which loads the live state of a chapter and
// hands it to write_chapter_text as the old side of the comparison; that comparison decides
// whether a snapshot, a re-index or only a corrected count follows. A few call
// insert_snapshot_and_prune or store_chapter_text directly to test one step without those
// decisions. Either way the work runs in one transaction, so a failure at any step takes the
// earlier ones with it.
class WritePath : public testing::ChapterBook {
 protected:
  // Runs `fn` the way every caller does: inside one transaction, committed
  // on success and rolled back on failure.
  template <class Fn>
  std::expected<void, AppError> in_transaction(Fn fn) {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx);
    std::expected<void, AppError> r = fn();
    if (r) {
      EXPECT_TRUE(tx->commit());
    }
    return r;
  }
  // One write of a screenplay chapter's text, as a screenplay save makes it.
  std::expected<void, AppError> write(std::int64_t chapter, const std::string& text,
                                      std::vector<ScriptLine> lines = {}, bool forced = false) {
    return in_transaction([&]() -> std::expected<void, AppError> {
      // Loaded in the same transaction as the write, so the text that is compared and kept as a
      // snapshot is the one being replaced.
      auto old = load_live_chapter_text(conn, chapter);
      if (!old) return std::unexpected(old.error());
      return write_chapter_text(conn, chapter, *old, text, lines, forced, {});
    });
  }
  std::int64_t autos(std::int64_t chapter) {
    return count("snapshots WHERE reason = 'auto' AND chapter_id = " + std::to_string(chapter));
  }
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(WritePath, LoadsOnlyLiveChapters) {
  std::int64_t live = add_chapter("正文", 2, 1, "[\"a\"]");
  auto state = load_live_chapter_text(conn, live);
  ASSERT_TRUE(state) << state.error().debug();
  EXPECT_EQ(state->content, "正文");
  EXPECT_EQ(state->word_count, 2);
  EXPECT_EQ(state->draft_id, 1);
  EXPECT_EQ(state->script_lines, "[\"a\"]");
  // A NULL column loads as nullopt, not as an empty string; the write path treats NULL lines as
  // different from stored ones.
  EXPECT_EQ(load_live_chapter_text(conn, add_chapter("无行", 2))->script_lines, std::nullopt);

  std::int64_t deleted = add_chapter("删", 1);
  testing::exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " +
                             std::to_string(deleted));
  std::int64_t draft = add_script_draft();
  // This chapter is not deleted itself, only its draft is. The loader has to check both, and
  // answers with the same text as for an unknown id.
  std::int64_t in_gone_draft = add_chapter("稿", 1, draft);
  testing::exec_ok(conn, "UPDATE drafts SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " +
                             std::to_string(draft));
  for (std::int64_t id : {deleted, in_gone_draft, std::int64_t{999999}}) {
    auto r = load_live_chapter_text(conn, id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().text(), "找不到这一章，它可能已被删除");
  }
}

TEST_F(WritePath, ShrinkRule) {
  struct Case {
    std::int64_t old_count, new_count;
    bool forced;
  };
  // The cases fit two triggers: a drop of at least 200, or, from an old count of 20 up, a new
  // count below half. 1000 to 800 is forced by the first although far above half; 20 to 9 by the
  // second, since 9 is below 10. 19 to 0 meets neither. In the last two rows a plain signed
  // subtraction would overflow, so the rule must reach its answer without one.
  for (auto c : std::vector<Case>{{400, 200, true},   // a drop of 200
                                  {400, 201, false},  // a drop of 199, and not below half
                                  {1000, 800, true},
                                  {1000, 801, false},
                                  {20, 9, true},
                                  {20, 10, false},
                                  {19, 0, false},
                                  {100, 49, true},
                                  {100, 50, false},
                                  {5, 300, false},
                                  {INT64_MAX, -1, true},  // stored counts are not trusted
                                  {INT64_MIN, 1, false}})
    EXPECT_EQ(snapshot_forced_by_shrink(c.old_count, c.new_count), c.forced)
        << c.old_count << " -> " << c.new_count;
}

TEST_F(WritePath, UnchangedTextAndLinesWriteOnlyAStaleWordCount) {
  std::int64_t ch = add_chapter("甲乙 丙", 7, 1, "[\"a\"]");
  testing::exec_ok(conn, "UPDATE chapters SET updated_at = '2001-01-01T00:00:00Z'");
  // A bare action line serialises to "a", so text and lines both equal what is stored. Only the
  // count differs: 7 is stored, while the text has 3 characters besides the space.
  ASSERT_TRUE(write(ch, "甲乙 丙", {ScriptLine::bare(LineKind::Action)}));
  EXPECT_EQ(
      testing::int_of(conn, "SELECT word_count FROM chapters WHERE id = " + std::to_string(ch)), 3);
  EXPECT_EQ(
      testing::text_of(conn, "SELECT updated_at FROM chapters WHERE id = " + std::to_string(ch)),
      "2001-01-01T00:00:00Z");
  EXPECT_EQ(count("snapshots"), 0);
}

TEST_F(WritePath, StoredNullLinesCountAsAChangeWithoutAReindex) {
  std::int64_t ch = add_chapter("林秋走来", 4);
  // A mention row the re-index would replace: it must survive, since the
  // text itself did not change.
  testing::exec_ok(conn, "INSERT INTO entities (type, name) VALUES ('person', '林秋')");
  // Offsets 7 to 9 lie beyond the end of this four-character text. A re-index would find the name
  // at 0 to 2 instead, so a row still starting at 7 shows that none ran.
  testing::exec_ok(conn,
                   "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) "
                   "VALUES (last_insert_rowid(), " +
                       std::to_string(ch) + ", 7, 9)");
  ASSERT_TRUE(write(ch, "林秋走来", {ScriptLine::bare(LineKind::Action)}));
  EXPECT_EQ(
      testing::text_of(conn, "SELECT script_lines FROM chapters WHERE id = " + std::to_string(ch)),
      "[\"a\"]");
  EXPECT_EQ(autos(ch), 1);  // the old text, with its NULL lines
  EXPECT_EQ(count("snapshots WHERE script_lines IS NULL AND content = '林秋走来'"), 1);
  EXPECT_EQ(count("mentions WHERE start_offset = 7"), 1);
}

TEST_F(WritePath, ChangedTextReindexesMentions) {
  testing::exec_ok(conn, "INSERT INTO entities (type, name) VALUES ('person', '林秋')");
  std::int64_t ch = add_chapter("", 0, 1, "[\"a\"]");
  ASSERT_TRUE(write(ch, "他说林秋来了", {ScriptLine::bare(LineKind::Action)}));
  // Offsets count characters from zero and the end is exclusive: two characters precede the name,
  // which gives 2 to 4. Byte offsets would be 6 to 12.
  EXPECT_EQ(count("mentions WHERE start_offset = 2 AND end_offset = 4 AND chapter_id = " +
                  std::to_string(ch)),
            1);
  EXPECT_EQ(
      testing::int_of(conn, "SELECT word_count FROM chapters WHERE id = " + std::to_string(ch)), 6);
}

TEST_F(WritePath, ChangedTextCarriesAnchoredQuotes) {
  std::int64_t ch = add_chapter("第一行\n伏笔在此", 7, 1, "[\"a\",\"a\"]");
  // The newline counts as one character, so the quote on the second line starts at 3 + 1 = 4 and
  // ends before 6. The hash is taken from the same text the chapter holds, which ties the offsets
  // to that text.
  ASSERT_TRUE(
      db::execute(conn,
                  "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
                  "chapter_title, quote, start_offset, end_offset, source_hash, unique_quote) "
                  "VALUES (1, ?1, ?1, '章', '伏笔', 4, 6, ?2, 1)",
                  ch, foreshadow::anchor_source_hash("第一行\n伏笔在此")));
  testing::exec_ok(conn, "INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (1)");
  // Only the lines change: the text is equal, so no position is written.
  ASSERT_TRUE(write(ch, "第一行\n伏笔在此",
                    {ScriptLine::bare(LineKind::Action), ScriptLine::bare(LineKind::Plain)}));
  EXPECT_EQ(count("foreshadow_registry_anchor_positions"), 0);
  // The new first line adds four characters and a newline, so the quote moves by five: 4 to 6
  // becomes 9 to 11.
  ASSERT_TRUE(write(ch, "新加一行\n第一行\n伏笔在此",
                    std::vector<ScriptLine>(3, ScriptLine::bare(LineKind::Action))));
  EXPECT_EQ(count("foreshadow_registry_anchor_positions WHERE anchor_id = 1 AND quote = '伏笔' "
                  "AND start_offset = 9 AND end_offset = 11"),
            1);
}

TEST_F(WritePath, TenMinuteWindowKeepsOneUnforcedSnapshot) {
  // The texts here stay far below the 20 characters at which the half rule starts, so the window
  // alone decides whether a snapshot is made.
  std::int64_t ch = add_chapter("第一版", 3, 1, "[\"a\"]");
  // No snapshot exists yet, so the window does not hold this one back and the first version is
  // kept. The write after it falls inside the window and keeps nothing.
  ASSERT_TRUE(write(ch, "第二版本", {ScriptLine::bare(LineKind::Action)}));
  ASSERT_TRUE(write(ch, "第三版本文", {ScriptLine::bare(LineKind::Action)}));
  ASSERT_EQ(autos(ch), 1);
  EXPECT_EQ(testing::text_of(conn, "SELECT content FROM snapshots"), "第一版");

  age_snapshots(ch, 9);  // still inside the window
  ASSERT_TRUE(write(ch, "第四版本文字", {ScriptLine::bare(LineKind::Action)}));
  EXPECT_EQ(autos(ch), 1);

  age_snapshots(ch, 10);  // exactly ten minutes: the window is strict
  ASSERT_TRUE(write(ch, "第五版", {ScriptLine::bare(LineKind::Action)}));
  ASSERT_EQ(autos(ch), 2);
  // A snapshot holds the text being replaced, not the new one. The second and third versions were
  // replaced inside the window, so no snapshot has them.
  EXPECT_EQ(testing::text_of(conn, "SELECT content FROM snapshots ORDER BY id DESC LIMIT 1"),
            "第四版本文字");
}

TEST_F(WritePath, ShrinkForcesASnapshotInsideTheWindow) {
  const std::vector<ScriptLine> lines{ScriptLine::bare(LineKind::Action)};
  std::int64_t big = add_chapter(repeat("字", 1000), 1000, 1, "[\"a\"]");
  std::int64_t mild = add_chapter(repeat("字", 1000), 1000, 1, "[\"a\"]");
  for (std::int64_t ch : {big, mild}) {
    // This first write leaves one snapshot in each chapter, and at one minute old it blocks
    // further unforced ones. It also makes 999 the old count for the writes below.
    ASSERT_TRUE(write(ch, repeat("字", 999), lines));
    age_snapshots(ch, 1);
  }
  ASSERT_TRUE(write(big, repeat("字", 799), lines));   // 999 -> 799: a drop of 200
  ASSERT_TRUE(write(mild, repeat("字", 800), lines));  // 999 -> 800: 199
  EXPECT_EQ(autos(big), 2);
  EXPECT_EQ(autos(mild), 1);
}

TEST_F(WritePath, BlankTextIsKeptOnlyWhenForced) {
  const std::vector<ScriptLine> lines{ScriptLine::bare(LineKind::Action)};
  // A space, a newline and an ideographic space: the last is not ASCII but must count as blank
  // too.
  std::int64_t plain = add_chapter(" \n\u3000", 0, 1, "[\"a\",\"a\"]");
  std::int64_t forced = add_chapter(" \n\u3000", 0, 1, "[\"a\",\"a\"]");
  // Neither chapter has a snapshot yet, so the window cannot be what holds this one back; the
  // blank old text is.
  ASSERT_TRUE(write(plain, "开篇", lines));
  ASSERT_TRUE(write(forced, "开篇", lines, true));
  EXPECT_EQ(autos(plain), 0);
  EXPECT_EQ(autos(forced), 1);
  EXPECT_EQ(testing::text_of(
                conn, "SELECT content FROM snapshots WHERE chapter_id = " + std::to_string(forced)),
            " \n\u3000");
}

TEST_F(WritePath, PruningKeepsTheNewestThirtyOfItsOwnReason) {
  std::int64_t ch = add_chapter("起", 1);
  std::int64_t other = add_chapter("别章", 2);
  // Rows that the pruning must leave alone: two with other reasons in the same chapter, and an
  // 'auto' row in another chapter.
  testing::exec_ok(conn, "INSERT INTO snapshots (chapter_id, content, reason) VALUES (" +
                             std::to_string(ch) + ", '改名', 'rename'), (" + std::to_string(ch) +
                             ", '续写', 'ai_continue'), (" + std::to_string(other) +
                             ", '别章旧', 'auto')");
  // Thirty-one snapshots within one second: ids decide, the lowest goes.
  std::int64_t first_id = 0;
  for (int i = 0; i < 31; ++i) {
    // Called directly, this step knows no time window, so each round adds a row. Through `write`,
    // the window would stop unforced ones after the first.
    ASSERT_TRUE(in_transaction([&] {
      return insert_snapshot_and_prune(conn, ch, {"版" + std::to_string(i), 1, 1, std::nullopt},
                                       kAutoSnapshotReason, kAutoSnapshotsKept);
    }));
    if (i == 0) first_id = conn.last_insert_rowid();
  }
  EXPECT_EQ(autos(ch), 30);
  EXPECT_EQ(count("snapshots WHERE id = " + std::to_string(first_id)), 0);
  // The second-oldest row is still there, so pruning removed one row and no more.
  EXPECT_EQ(count("snapshots WHERE content = '版1'"), 1);
  EXPECT_EQ(count("snapshots WHERE reason != 'auto'"), 2);
  EXPECT_EQ(autos(other), 1);
}

TEST_F(WritePath, PruningOrdersByTimeBeforeId) {
  std::int64_t ch = add_chapter("起", 1);
  for (int i = 0; i < 3; ++i)
    testing::exec_ok(conn, "INSERT INTO snapshots (chapter_id, content, reason) VALUES (" +
                               std::to_string(ch) + ", '旧" + std::to_string(i) +
                               "', 'ai_continue')");
  // The first row is dated later than the others, so it outlives them.
  testing::exec_ok(
      conn, "UPDATE snapshots SET created_at = '2099-01-01T00:00:00Z' WHERE content = '旧0'");
  // Four rows compete for two places. The new one stays, and so does '旧0' thanks to its date; by
  // id alone '旧2' would have stayed instead. Both other rows go in a single call, so pruning
  // removes the whole surplus, not just one row.
  ASSERT_TRUE(in_transaction([&] {
    return insert_snapshot_and_prune(conn, ch, {"新", 1, 1, "[\"a\"]"}, kAiContinueSnapshotReason,
                                     2);
  }));
  EXPECT_EQ(count("snapshots WHERE content IN ('旧0', '新')"), 2);
  EXPECT_EQ(count("snapshots"), 2);
  EXPECT_EQ(count("snapshots WHERE content = '新' AND script_lines = '[\"a\"]'"), 1);
}

TEST_F(WritePath, SerialisesLinesCompactly) {
  ScriptLine heading = ScriptLine::object(LineKind::Heading);
  heading.sid = "s1";
  heading.tm = "夜";
  EXPECT_EQ(serialize_script_lines({}), "[]");
  // A line with fields becomes an object that leaves out the unset ones, a bare line just its
  // letter. Stored lines are compared with this form, so a change in key order or spacing could
  // make unchanged chapters look edited.
  EXPECT_EQ(serialize_script_lines({heading, ScriptLine::bare(LineKind::Action)}),
            R"([{"k":"h","sid":"s1","tm":"夜"},"a"])");
}

TEST_F(WritePath, AFailedRowWriteLeavesNoSnapshotBehind) {
  std::int64_t ch = add_chapter("旧文", 2, 1, "[\"a\"]");
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open. A snapshot
  // inserted before it disappears only because `in_transaction` does not commit after an error.
  testing::exec_ok(conn,
                   "CREATE TRIGGER refuse BEFORE UPDATE OF content ON chapters "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Forced, so that neither the window nor a blank text could be the reason why no snapshot is
  // found below.
  auto r = write(ch, "新文", {ScriptLine::bare(LineKind::Action)}, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(count("snapshots"), 0);
  EXPECT_EQ(testing::text_of(conn, "SELECT content FROM chapters WHERE id = " + std::to_string(ch)),
            "旧文");
}

TEST_F(WritePath, NovelStoreWritesNullLinesAndKeepsOtherRows) {
  std::int64_t ch = add_chapter("旧文", 2, 1, "[\"a\"]");
  std::int64_t other = add_chapter("别章", 2);
  // Passing nullopt as the lines clears the stored ones to NULL. The count of 4 is supplied by the
  // caller and matches the new text.
  ASSERT_TRUE(in_transaction(
      [&] { return store_chapter_text(conn, ch, "旧文", "新的正文", 4, std::nullopt, {}); }));
  EXPECT_EQ(count("chapters WHERE script_lines IS NULL AND content = '新的正文' AND word_count = 4 "
                  "AND id = " +
                  std::to_string(ch)),
            1);
  // The neighbouring chapter keeps its text, so the update is limited to the given id.
  EXPECT_EQ(
      testing::text_of(conn, "SELECT content FROM chapters WHERE id = " + std::to_string(other)),
      "别章");
}

}  // namespace
}  // namespace quillstead::writing::write_path_test
