/*
 * Exercises the daily log of words written per draft and the statistics read back from it. Most
 * tests start from a seeded book, add signed changes to the log and compare either its raw rows or
 * the pair of book total and today's change. The two figures are independent: the first sums
 * chapter word counts, the second comes from the log. The last test starts on an older schema and
 * upgrades it.
 */
#include "chapters/word_stats.h"

#include <gtest/gtest.h>

#include "work/steps_fixture.h"

namespace quillstead::chapters {
namespace {

using work::steps_testing::StepBook;

// Each row becomes "day/draft=words" plus a space, so expected strings end in a space and an empty
// table gives "".
std::string log_of(StepBook& book) {
  auto st = book.conn.prepare(
      "SELECT day, draft_id, words FROM writing_log_drafts ORDER BY day, draft_id");
  EXPECT_TRUE(st.has_value());
  std::string out;
  while (st && st->step().value_or(false))
    out +=
        st->text(0) + "/" + std::to_string(st->int64(1)) + "=" + std::to_string(st->int64(2)) + " ";
  return out;
}

class WritingLog : public ::testing::Test {
 protected:
  StepBook book{51};
  // Initialised from book, so it must stay declared after it.
  std::string today = *book.text("SELECT date('now', 'localtime')");
  void SetUp() override {
    // Draft 1 comes with the book. Its live chapters make 100 + 30 = 130; the deleted one's 500
    // must stay out of that total.
    book.exec(R"sql(
      INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1), (3, 'script', '旧', 2);
      UPDATE drafts SET deleted_at = 'x' WHERE id = 3;
      INSERT INTO chapters (volume_id, title, sort, word_count, draft_id, deleted_at) VALUES
        (NULL, 'a', 0, 100, 1, NULL), (NULL, 'b', 1, 30, 1, NULL), (NULL, 'c', 2, 500, 1, 'x'),
        (NULL, 'e', 0, 7, 2, NULL);
    )sql");
  }
};

TEST_F(WritingLog, SavesOfADayAddUpPerDraft) {
  ASSERT_TRUE(add_to_writing_log(book.conn, 1, 30).has_value());
  ASSERT_TRUE(add_to_writing_log(book.conn, 1, -10).has_value());
  ASSERT_TRUE(add_to_writing_log(book.conn, 2, 4).has_value());
  ASSERT_TRUE(add_to_writing_log(book.conn, 1, 0).has_value());
  ASSERT_TRUE(add_to_writing_log(book.conn, 3, 0).has_value());  // a zero change touches no row
  EXPECT_EQ(log_of(book), today + "/1=20 " + today + "/2=4 ");
  EXPECT_EQ(read_word_stats(book.conn, 1), (WordStats{130, 20}));
  EXPECT_EQ(read_word_stats(book.conn, 2), (WordStats{7, 4}));
}

TEST_F(WritingLog, ADayOfDeletingEndsNegativeAndEachDayKeepsItsRow) {
  ASSERT_TRUE(add_to_writing_log_on(book.conn, 1, 50, "2001-01-01").has_value());
  ASSERT_TRUE(add_to_writing_log_on(book.conn, 1, -80, "2001-01-02").has_value());
  ASSERT_TRUE(add_to_writing_log_on(book.conn, 1, 5, "2001-01-02").has_value());
  // The second day sums to -80 + 5 = -75: a day's total is not clamped at zero.
  EXPECT_EQ(log_of(book), "2001-01-01/1=50 2001-01-02/1=-75 ");
  ASSERT_TRUE(add_to_writing_log(book.conn, 1, -3).has_value());
  EXPECT_EQ(read_word_stats(book.conn, 1)->today_words, -3);  // the old days stay apart
}

TEST_F(WritingLog, StatisticsOfDraftsWithoutChaptersOrThatAreGone) {
  book.exec("INSERT INTO drafts (id, kind, title, sort) VALUES (4, 'script', '空', 3)");
  EXPECT_EQ(read_word_stats(book.conn, 4), (WordStats{0, 0}));
  // Draft 3 is marked deleted and 9 has no row; both get the same error.
  for (std::int64_t draft : {3, 9})
    EXPECT_EQ(read_word_stats(book.conn, draft).error(),
              AppError::script("找不到这份稿，它可能已被删除"));
  EXPECT_EQ(write_word_stats({130, -5}).dump(), R"({"bookWords":130,"todayWords":-5})");
}

TEST_F(WritingLog, AFailedAddRollsBackWithTheSave) {
  // The add must join the transaction its caller opened, or the rollback would leave words logged
  // for a save that never happened.
  book.exec("BEGIN IMMEDIATE");
  ASSERT_TRUE(add_to_writing_log(book.conn, 1, 12).has_value());
  book.exec("ROLLBACK");
  EXPECT_EQ(log_of(book), "");
  book.exec("DROP TABLE writing_log_drafts");
  auto failed = add_to_writing_log(book.conn, 1, 12);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Database);
}

// A book from before drafts keeps its daily figures as draft 1's.
TEST(WritingLogUpgrade, OldDailyValuesBecomeTheMainDraftsRows) {
  StepBook book(29);
  book.exec(
      "INSERT INTO writing_log (day, words) VALUES (date('now', 'localtime'), 42), ('2020-01-02', "
      "-7)");
  // The upgrade has no draft to read from the old rows, so it files them under draft 1.
  ASSERT_TRUE(book.upgrade_to(51).has_value());
  EXPECT_EQ(read_word_stats(book.conn, 1), (WordStats{0, 42}));
  EXPECT_EQ(
      book.int64("SELECT words FROM writing_log_drafts WHERE day = '2020-01-02' AND draft_id = 1"),
      -7);
}

}  // namespace
}  // namespace quillstead::chapters
