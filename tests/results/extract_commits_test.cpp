// Committing extracted chapters on a real book: what is stored, what is
// passed over, and how a failure reaches the run.
#include "results/extract_commits.h"

#include <gtest/gtest.h>

#include "changes_book.h"

namespace quillstead::ai::results {
namespace {

// Runs the two commit functions against a real book and checks what they leave in the tables and
// in the run context. Both reach the book through the callback in run_context, so a test steers a
// commit by editing rows, adding a trigger that aborts an insert, or clearing book_open. A result
// is stored when its text still equals the chapter row; otherwise it is passed over as outdated,
// which is not a failure. A real error raises stop and comes back to the caller, and the tests
// then look for an open transaction, half-written baselines or a stray dirty mark.
class ExtractCommits : public ChangesBook {
 protected:
  // When false, the callback answers NoBookOpen and the work never runs, though the visit is still
  // counted.
  bool book_open = true;
  int visits = 0;
  // Declared before run_context, which is constructed with it: members are initialised in
  // declaration order.
  runtime::CancelFlag stop;
  RunContext run_context{[this](const BookWork& work) -> std::expected<void, AppError> {
                           ++visits;
                           if (!book_open) return std::unexpected(AppError::no_book_open());
                           return work(conn);
                         },
                         stop};

  // The text given here is the one the chapter was analysed on. Pass the row's text for a result
  // that can be stored, a different one for an outdated result.
  ChapterResult result(std::int64_t id, const std::string& text, bool reverify = false) {
    ChapterResult out;
    out.chapter = make_analysed_chapter(id, text, std::nullopt);
    out.reverify = reverify;
    return out;
  }
  std::string baselines() { return rows("SELECT chapter_id FROM ai_chapters ORDER BY 1"); }
  // "1" when the mark is set, "0" when it is not, because the query counts rows of one key.
  std::string dirty() { return text("SELECT COUNT(*) FROM meta WHERE key = 'ai_changes_dirty'"); }
  // A chapter whose structure and arcs were analysed on its text: only the
  // settings baseline keeps it from reading clean.
  void chapter_with_structure(std::int64_t id, const std::string& content) {
    chapter(id, content);
    // ?1 is bound once and used three times, so the stored source and both analysis sources equal
    // the chapter text.
    run("INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
        "primary_analysis_source) VALUES (" +
            std::to_string(id) + ", ?1, '[]', ?1, ?1)",
        content);
    run("INSERT INTO ai_chapter_arcs (chapter_id, source_text) VALUES (" + std::to_string(id) +
            ", ?1)",
        content);
  }
  // The abort comes from SQLite in the middle of the commit, so the tests see a genuine database
  // error with a message they can look for.
  void fail_baseline_writes() {
    run("CREATE TRIGGER no_baseline BEFORE INSERT ON ai_chapters BEGIN SELECT RAISE(ABORT, "
        "'磁盘坏了'); END");
  }
};

TEST_F(ExtractCommits, AStoredChapterGetsItsBaselineStatusAndTheDirtyMark) {
  chapter_with_structure(1, "林默来了。");
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 1"), "new");
  auto code = commit_chapter_observations(run_context, result(1, "林默来了。"));
  ASSERT_TRUE(code) << code.error().debug();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(baselines(), "1");
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 1"), "clean");
  EXPECT_EQ(dirty(), "1");
  EXPECT_FALSE(stop.raised());
}

TEST_F(ExtractCommits, AnOutdatedChapterWritesNothingButCommits) {
  chapter(1, "林默走了。");
  auto code = commit_chapter_observations(run_context, result(1, "林默来了。"));
  ASSERT_TRUE(code);
  // Code 2 reports an outdated chapter, 0 a stored one. Both arrive as values, so the run goes on
  // and stop stays down.
  EXPECT_EQ(*code, 2);
  EXPECT_EQ(baselines(), "");
  EXPECT_EQ(dirty(), "0");
  EXPECT_FALSE(stop.raised());
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(ExtractCommits, AFailureComesBackAndTheFirstTextIsKept) {
  chapter(1, "林默来了。");
  fail_baseline_writes();
  auto code = commit_chapter_observations(run_context, result(1, "林默来了。"));
  ASSERT_FALSE(code);  // the failure itself, not a code that reads as outdated
  EXPECT_EQ(code.error().kind(), AppError::Kind::Database);
  EXPECT_TRUE(stop.raised());
  ASSERT_TRUE(run_context.failure_text());
  const std::string first = *run_context.failure_text();
  EXPECT_NE(first.find("磁盘坏了"), std::string::npos) << first;
  EXPECT_EQ(dirty(), "0");
  EXPECT_FALSE(conn.in_transaction());

  // The second trigger raises another message. Without that difference the last check could not
  // tell a kept text from an overwritten one.
  run("DROP TRIGGER no_baseline");
  run("CREATE TRIGGER no_baseline BEFORE INSERT ON ai_chapters BEGIN SELECT RAISE(ABORT, "
      "'又坏了'); END");
  EXPECT_FALSE(commit_chapter_observations(run_context, result(1, "林默来了。")));
  EXPECT_EQ(run_context.failure_text(), first);
}

TEST_F(ExtractCommits, AClosedBookStopsTheRunWithoutAFailureText) {
  chapter(1, "林默来了。");
  book_open = false;
  auto one = commit_chapter_observations(run_context, result(1, "林默来了。"));
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().kind(), AppError::Kind::NoBookOpen);
  auto many = commit_detected_changes(run_context, std::nullopt, {result(1, "林默来了。")});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().kind(), AppError::Kind::NoBookOpen);
  EXPECT_TRUE(stop.raised());
  // The caller learns of the closed book from the error kind; the run context gets the stop but no
  // text to show.
  EXPECT_FALSE(run_context.failure_text());
}

TEST_F(ExtractCommits, BatchesCountOutdatedResultsAndStoreTheRest) {
  EXPECT_EQ(commit_detected_changes(run_context, std::nullopt, {}), false);
  EXPECT_EQ(visits, 0);  // an empty list touches nothing

  chapter_with_structure(1, "林默来了。");
  chapter(2, "沈青走了。");
  auto none = commit_detected_changes(run_context, std::nullopt,
                                      {result(1, "别的字。"), result(2, "也变了。")});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Both texts differ from their rows. The counter belongs to the run context and adds up over
  // commits: 2 here, then 3 after the next batch.
  EXPECT_EQ(run_context.outdated(), 2);
  EXPECT_EQ(baselines(), "");
  EXPECT_EQ(dirty(), "0");

  // The text of chapter 2 matches its row this time, so the deletion alone makes the result
  // outdated.
  run("UPDATE chapters SET deleted_at = 'x' WHERE id = 2");
  auto one = commit_detected_changes(run_context, id_set_json({1, 2}),
                                     {result(1, "林默来了。"), result(2, "沈青走了。")});
  ASSERT_TRUE(one) << one.error().debug();
  EXPECT_FALSE(*one);
  EXPECT_EQ(run_context.outdated(), 3);
  EXPECT_EQ(baselines(), "1");
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 1"), "clean");
  EXPECT_EQ(dirty(), "1");
}

TEST_F(ExtractCommits, AFailedBatchWritesNothingAndCountsNothing) {
  chapter(1, "林默来了。");
  chapter(2, "沈青走了。");
  // The trigger lets chapter 1 in and fails on chapter 2, so the batch breaks with work already
  // done. The result for chapter 3, which has no row, would count as outdated, yet the count stays
  // 0 because the batch failed.
  run("CREATE TRIGGER no_second BEFORE INSERT ON ai_chapters WHEN NEW.chapter_id = 2 BEGIN "
      "SELECT RAISE(ABORT, '磁盘坏了'); END");
  auto got = commit_detected_changes(
      run_context, std::nullopt,
      {result(1, "林默来了。"), result(3, "没有这章。"), result(2, "沈青走了。")});
  ASSERT_FALSE(got);
  EXPECT_EQ(baselines(), "");  // chapter 1 was rolled back with the rest
  EXPECT_EQ(dirty(), "0");
  EXPECT_EQ(run_context.outdated(), 0);
  EXPECT_TRUE(stop.raised());
}

TEST_F(ExtractCommits, ReverifiedChaptersQueueTheirPendingChanges) {
  chapter_with_structure(1, "林默十七岁。");
  chapter_with_structure(2, "林默十八岁。");
  card("person", "林默");
  auto observed = [&](std::int64_t id, const std::string& text, const std::string& age) {
    // Chapter 2 alone is marked for reverification, and its queued change is the one that carries
    // verify_retry 1.
    ChapterResult out = result(id, text, id == 2);
    out.observations.push_back(
        ChapterObservation{0, "林默", "person", "年龄", "", age, "林默" + age + "。", id});
    return out;
  };
  auto got = commit_detected_changes(
      run_context, std::nullopt,
      {observed(1, "林默十七岁。", "十七岁"), observed(2, "林默十八岁。", "十八岁")});
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_TRUE(*got);
  EXPECT_EQ(rows("SELECT chapter_id, old_value, new_value, verify_retry FROM ai_changes"),
            "2|十七岁|十八岁|1");
  // A stored chapter with a pending change reads "modified", not "clean".
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = 2"), "modified");
}

TEST_F(ExtractCommits, AScopedRunRecomputesOnlyItsStoredChapters) {
  chapter(1, "林默来了。");
  chapter(2, "沈青走了。");
  const auto lin = card("person", "林默");
  // A change that no observation supports any more.
  run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id) "
      "VALUES (" +
      std::to_string(lin) + ", '林默', 'person', '年龄', '十七岁', '十八岁', 1)");
  const std::vector<ChapterResult> both{result(1, "林默来了。"), result(2, "沈青走了。")};
  // The scope names chapter 2, so the stale change on chapter 1 survives although the result for
  // chapter 1 is passed in too. The unscoped call below gets the same results and removes it.
  ASSERT_TRUE(commit_detected_changes(run_context, id_set_json({2}), both));
  EXPECT_EQ(text("SELECT COUNT(*) FROM ai_changes"), "1");
  ASSERT_TRUE(commit_detected_changes(run_context, std::nullopt, both));
  EXPECT_EQ(text("SELECT COUNT(*) FROM ai_changes"), "0");
}

}  // namespace
}  // namespace quillstead::ai::results
