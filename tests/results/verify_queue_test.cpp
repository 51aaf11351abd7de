// The queue of detected changes for the check phase, on a real book.
#include "results/changes/verify_queue.h"

#include <gtest/gtest.h>

#include "changes_book.h"

namespace quillstead::ai::results {
namespace {

// Both chapters are analysed on the text they hold, so a change on either is free to be offered
// until a test edits a chapter or ignores an edit.
class VerifyQueue : public ChangesBook {
 protected:
  std::int64_t lin = 0;
  void SetUp() override {
    chapter(1, "林默十七岁。");
    chapter(2, "林默十八岁。");
    analysed(1);
    analysed(2);
    lin = card("person", "林默");
  }
  // Any name other than the default gets a new card on each call. That card is inserted while the
  // SQL text is still being put together, so the last rowid read afterwards belongs to the change
  // and not to the card.
  std::int64_t change(std::int64_t chapter_id, int retry = 1, const std::string& name = "林默") {
    run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id, "
        "verify_retry) VALUES (" +
            std::to_string(name == "林默" ? lin : card("person", name)) +
            ", ?1, 'person', '年龄', '十七岁', '十八岁', " + std::to_string(chapter_id) + ", " +
            std::to_string(retry) + ")",
        name);
    return conn.last_insert_rowid();
  }
  // A failed load fails the expectation and then yields an empty list, so the test goes on without
  // reading a missing value.
  std::vector<std::int64_t> queued(const std::optional<VerifyScope>& scope, bool retry_only,
                                   std::optional<std::size_t> limit) {
    auto got = load_changes_to_verify(conn, scope, retry_only, limit);
    EXPECT_TRUE(got) << (got ? "" : got.error().debug());
    std::vector<std::int64_t> ids;
    if (got)
      for (const auto& c : *got) ids.push_back(c.id);
    return ids;
  }
};

TEST_F(VerifyQueue, LimitRetryAndVerdicts) {
  std::vector<std::int64_t> all;
  // Chapters alternate 1, 2, 1, 2, and the last two changes carry no retry mark. The expected
  // lists follow insertion order, so a result grouped by chapter would fail.
  for (int i = 0; i < 20; ++i) all.push_back(change(i % 2 + 1, i < 18 ? 1 : 0));
  // Has its retry mark set but also a verdict, which is why it appears in none of the lists below.
  const auto judged = change(1);
  run("UPDATE ai_changes SET verdict = 'changed' WHERE id = " + std::to_string(judged));

  const auto before = conn.prepare_count();
  EXPECT_TRUE(queued(std::nullopt, false, 0).empty());
  EXPECT_EQ(conn.prepare_count(), before);  // no query for a limit of 0

  EXPECT_EQ(queued(std::nullopt, false, 15),
            std::vector<std::int64_t>(all.begin(), all.begin() + 15));
  EXPECT_EQ(queued(std::nullopt, false, std::nullopt), all);
  // Asking for retries alone drops changes 19 and 20 of the loop, whose verify_retry is 0.
  EXPECT_EQ(queued(std::nullopt, true, std::nullopt),
            std::vector<std::int64_t>(all.begin(), all.begin() + 18));

  auto got = load_changes_to_verify(conn, std::nullopt, false, 1);
  ASSERT_TRUE(got && got->size() == 1);
  const ChangeToVerify& first = (*got)[0];
  EXPECT_EQ(first.name, "林默");
  EXPECT_EQ(first.chapter_title, "第1章");
  EXPECT_EQ(first.old_value, "十七岁");
  EXPECT_EQ(first.target, "");
  // The insert named no earlier chapter and no target: the one comes back as an empty optional,
  // the other as an empty string.
  EXPECT_FALSE(first.old_chapter_id);
}

TEST_F(VerifyQueue, AChapterEditedAfterItsAnalysisIsLeftQueued) {
  const auto on_edited = change(1);
  const auto on_kept = change(2);
  chapter(1, "林默二十岁。");  // edited after the analysis; the run loaded the new text
  // Holds the texts as the run loaded them, after the edit. Chapter 1 therefore matches the book
  // but no longer matches the text its analysis was made on.
  ChapterSelection selection{{{1, {std::make_shared<const std::string>("林默二十岁。"), 0}},
                              {2, {std::make_shared<const std::string>("林默十八岁。"), 0}}},
                             "[1,2]"};
  auto current = current_chapter_ids(conn, selection);
  ASSERT_TRUE(current && *current);
  // Both chapters count as current, since the loaded texts equal the stored ones. What holds back
  // the change on chapter 1 below is the comparison with its analysed text, not this check.
  EXPECT_EQ((*current)->ids_json, "[1,2]");
  EXPECT_EQ(queued(VerifyScope{**current, &selection}, false, 15),
            std::vector<std::int64_t>{on_kept});
  // Leaving the change out of the batch must not clear its mark, or a later run asking for retries
  // would pass it by.
  EXPECT_EQ(text("SELECT verify_retry FROM ai_changes WHERE id = " + std::to_string(on_edited)),
            "1");
  // The whole book, or a filter without loaded texts, has no baseline test.
  EXPECT_EQ(queued(std::nullopt, false, 15), (std::vector<std::int64_t>{on_edited, on_kept}));
  EXPECT_EQ(queued(VerifyScope{**current, nullptr}, false, 15),
            (std::vector<std::int64_t>{on_edited, on_kept}));
  const CurrentChapters second{"[2]", {2}};
  EXPECT_EQ(queued(VerifyScope{second, nullptr}, false, 15), std::vector<std::int64_t>{on_kept});
}

TEST_F(VerifyQueue, ChangesUnderAnIgnoredEditWait) {
  // The author ignored the edit that chapter 3 now reads as.
  chapter(3, "沈青十八岁。");
  // The ignored text ends in another punctuation mark than the chapter does and still counts as
  // the same edit.
  run("INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (3, ?1, 1)",
      "沈青十八岁！");
  const auto kept = change(1);
  change(3);             // in the ignored chapter
  change(1, 1, "沈青");  // named in the ignored text
  // The last change sits in chapter 1, which nobody ignored, yet it waits because its name occurs
  // in the ignored text. The kept one has a name that does not occur there.
  EXPECT_EQ(queued(std::nullopt, false, std::nullopt), std::vector<std::int64_t>{kept});
}

}  // namespace
}  // namespace quillstead::ai::results
