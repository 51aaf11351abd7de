/*
 * Runs model answers through `accept_arc_answer` against a real book and reads the tables back as
 * text rows. A test first writes chapters and arcs, then takes a batch with `material()`, which
 * fixes what the model was shown, and only then hands over an answer. Changes made between the
 * batch and the answer stand for edits by the author while the model was at work. Chapters without
 * an arc are placed directly, while those that have one get a proposal at most.
 */
#include <gtest/gtest.h>

#include <string>

#include "arc_stage/answer.h"
#include "arcs/arc_stage_book.h"

namespace quillstead::arcs::stage {
namespace {

class ArcAnswerTest : public testing::ArcStageBook {
 protected:
  // Reads the book as it stands at the call, so tests about stale material must call this before
  // they change anything. Anything but exactly one batch fails the test, and an empty result gives
  // a blank batch instead of a read past the end.
  ArcBatch material() {
    auto batches = arc_assignment_material(conn, nullptr, std::nullopt);
    EXPECT_TRUE(batches && batches->size() == 1u);
    return batches && !batches->empty() ? batches->front() : ArcBatch{};
  }
  // Columns come back joined with '|' and a missing value as NULL, so "2|1|接单|ai" is arc 2 under
  // arc 1.
  std::vector<std::string> arcs_rows() {
    return rows("SELECT id, parent_id, title, source FROM arcs ORDER BY id");
  }
  std::vector<std::string> chapter_arcs() {
    return rows("SELECT id, arc_id, arc_by_author FROM chapters ORDER BY id");
  }
  std::vector<std::string> handled_rows() {
    return rows("SELECT chapter_id FROM ai_chapter_arcs ORDER BY chapter_id");
  }
  // Ordering by id shows an older proposal before those the answer adds. The source text is left
  // out here and read separately where it matters.
  std::vector<std::string> proposals() {
    return rows(
        "SELECT chapter_id, from_arc, top_title, sub_title, status, superseded FROM "
        "arc_proposals ORDER BY id");
  }
};

TEST_F(ArcAnswerTest, UnusableAnswersAreAiErrorsAndWriteNothing) {
  chapters(6);
  auto batch = material();
  struct Case {
    std::string answer;
    std::string text;  // the whole text, or its start for the reader's failures
    bool prefix = false;
  };
  // Ranges are inclusive, count from 1 and must rise without overlap: 1-3 followed by 3-4 shares
  // chapter 3, and 5-7 runs past the six chapters. A part must stay inside its arc, so 3-5 under
  // 2-4 is refused at one end and 1-3 at the other. A part within a part would be a third level.
  const Case cases[] = {
      {"```json\n{\"arcs\":[]}\n```", "篇章回答不是要的 JSON：", true},
      {"好的：{\"arcs\":[]}", "篇章回答不是要的 JSON：", true},
      {R"({"arcs":[],"arcs":[]})", "篇章回答不是要的 JSON：", true},
      {R"({"arcs":[{"title":"甲","from":1.5,"to":2}]})", "篇章回答不是要的 JSON：", true},
      {R"({"arcs":[{"title":"甲","from":-1,"to":2}]})", "篇章回答不是要的 JSON：", true},
      {R"({"arcs":[{"title":"甲","from":1}]})", "篇章回答不是要的 JSON：", true},
      {R"({"arcs":[{"title":"甲","from":1,"to":3},{"title":"乙","from":3,"to":4}]})",
       "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲","from":4,"to":6},{"title":"乙","from":1,"to":2}]})",
       "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲","from":0,"to":2}]})", "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲","from":3,"to":2}]})", "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲","from":5,"to":7}]})", "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"  ","from":1,"to":2}]})", "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲\n乙","from":1,"to":2}]})", "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲","from":2,"to":4,"parts":[{"title":"子","from":3,"to":5}]}]})",
       "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲","from":2,"to":4,"parts":[{"title":"子","from":1,"to":3}]}]})",
       "篇章名称或章节范围不对"},
      {R"({"arcs":[{"title":"甲","from":1,"to":4,"parts":[{"title":"子","from":1,"to":2,)"
       R"("parts":[{"title":"孙","from":1,"to":1}]}]}]})",
       "篇章回答超过两层"},
  };
  for (const auto& c : cases) {
    auto got = accept_arc_answer(conn, c.answer, batch);
    ASSERT_FALSE(got) << c.answer;
    EXPECT_EQ(got.error().kind(), AppError::Kind::Ai) << c.answer;
    if (c.prefix) {
      EXPECT_TRUE(got.error().text().starts_with(c.text)) << got.error().text();
      // The text must go on after the fixed start, so that the reader's own reason is not lost.
      EXPECT_GT(got.error().text().size(), c.text.size()) << c.answer;
    } else {
      EXPECT_EQ(got.error().text(), c.text) << c.answer;
    }
  }
  EXPECT_TRUE(handled_rows().empty());
  EXPECT_TRUE(arcs_rows().empty());
  EXPECT_TRUE(proposals().empty());
}

TEST_F(ArcAnswerTest, EmptyAnswerPlacesNothingAndRecordsEveryJudgedChapter) {
  chapters(3);
  // Chapter 2 waits for a retry of two parts. Accepting the arcs answer may clear only the 'arcs'
  // row, since 'settings' is separate work.
  run("INSERT INTO ai_chapter_part_retries (chapter_id, part, source_text, ignore_generation) "
      "VALUES (2, 'arcs', 'x', 0), (2, 'settings', 'x', 0)");
  // Blank space around the JSON is accepted, unlike a code fence or a sentence before it.
  auto got = accept_arc_answer(conn, " \n{\"arcs\":[]}\n", material());
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, (ArcAnswerCounts{0, 0}));
  EXPECT_EQ(handled_rows(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(rows("SELECT chapter_id, part FROM ai_chapter_part_retries"),
            (std::vector<std::string>{"2|settings"}));
  EXPECT_TRUE(arcs_rows().empty());
}

TEST_F(ArcAnswerTest, ChaptersWithoutArcArePlacedAndNewArcsAreMadeOnce) {
  chapters(6);
  // The top title has 23 characters between its spaces and is stored with the first 20. Chapter 4
  // lies in 1-6 but in neither part, so it goes to the top arc itself, while 1-3 and 5-6 go to the
  // sub-arcs.
  auto got = accept_arc_answer(
      conn,
      R"({"arcs":[{"title":"  逃离宁南市逃离宁南市逃离宁南市逃离宁南市逃离宁 ","from":1,"to":6,)"
      R"("parts":[{"title":"接单","from":1,"to":3},{"title":"出城","from":5,"to":6}]}]})",
      material());
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, (ArcAnswerCounts{6, 0}));
  EXPECT_EQ(arcs_rows(),
            (std::vector<std::string>{"1|NULL|逃离宁南市逃离宁南市逃离宁南市逃离宁南市|ai",
                                      "2|1|接单|ai", "3|1|出城|ai"}));
  EXPECT_EQ(chapter_arcs(),
            (std::vector<std::string>{"1|2|0", "2|2|0", "3|2|0", "4|1|0", "5|3|0", "6|3|0"}));
  EXPECT_EQ(handled_rows().size(), 6u);
}

TEST_F(ArcAnswerTest, ChaptersWithAnArcGetProposalsOrConfirmations) {
  chapters(3);
  auto x = arc("X");
  auto y = arc("Y", x);
  for (int i = 1; i <= 3; ++i) assign(i, y);
  // An older pending proposal for chapter 1. The answer confirms that chapter's present arc, so
  // this row must end superseded with no new one beside it.
  run("INSERT INTO arc_proposals (chapter_id, from_arc, top_title, sub_title, source_text) "
      "VALUES (1, " +
      std::to_string(y) + ", 'old', '', 'x')");
  auto got = accept_arc_answer(
      conn,
      R"({"arcs":[{"title":"X","from":1,"to":3,"parts":[{"title":"Y","from":1,"to":1},)"
      R"({"title":"Z","from":2,"to":2}]}]})",
      material());
  ASSERT_TRUE(got) << got.error().debug();
  // The first number counts placed chapters and the second new proposals: chapter 2 is offered X
  // with Z, chapter 3 only X, and the confirmed chapter 1 is not counted.
  EXPECT_EQ(*got, (ArcAnswerCounts{0, 2}));
  const std::string from = std::to_string(y);
  EXPECT_EQ(proposals(), (std::vector<std::string>{"1|" + from + "|old||pending|1",
                                                   "2|" + from + "|X|Z|pending|0",
                                                   "3|" + from + "|X||pending|0"}));
  // A proposal alone moves nothing, so all three chapters stay in Y.
  EXPECT_EQ(chapter_arcs(),
            (std::vector<std::string>{"1|" + from + "|0", "2|" + from + "|0", "3|" + from + "|0"}));
  EXPECT_EQ(rows("SELECT source_text FROM arc_proposals WHERE chapter_id = 2"),
            (std::vector<std::string>{body(2)}));
}

TEST_F(ArcAnswerTest, ContextRowsAndChangedChaptersAreLeftAlone) {
  chapters(4);
  handled(1);
  auto batch = material();
  ASSERT_EQ(batch.row_chapters.front(), 1);  // a context row
  // From here on the book differs from the batch: chapter 3 has new text, and chapter 4 gets an
  // arc from the author. The answer covers 1-4, yet only chapter 2 is still open to it.
  chapter(3, "第3章在模型回答前改了。");
  auto x = arc("作者的篇");
  assign(4, x, true);
  auto got = accept_arc_answer(conn, R"({"arcs":[{"title":"新篇","from":1,"to":4}]})", batch);
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, (ArcAnswerCounts{1, 0}));
  EXPECT_EQ(chapter_arcs(), (std::vector<std::string>{"1|NULL|0", "2|2|0", "3|NULL|0",
                                                      "4|" + std::to_string(x) + "|1"}));
  // The row for chapter 1 was there before the answer. Chapters 3 and 4 get none, so they are not
  // marked as judged from outdated material.
  EXPECT_EQ(handled_rows(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ArcAnswerTest, NamesThatMeanOtherArcsThanAtBuildAreSkipped) {
  chapters(3);
  auto x = arc("X");
  auto kept = arc("K");
  assign(1, x);
  auto batch = material();
  // Retitled by the author: chapter 1's arc no longer reads as at build, and
  // the X named for chapter 2 no longer means that arc.
  run("UPDATE arcs SET title = 'X2' WHERE id = " + std::to_string(x));
  auto got = accept_arc_answer(
      conn, R"({"arcs":[{"title":"X","from":1,"to":2},{"title":"K","from":3,"to":3}]})", batch);
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, (ArcAnswerCounts{1, 0}));
  EXPECT_TRUE(proposals().empty());
  EXPECT_EQ(chapter_arcs(), (std::vector<std::string>{"1|" + std::to_string(x) + "|0", "2|NULL|0",
                                                      "3|" + std::to_string(kept) + "|0"}));
  // A skipped chapter gets no handled row, whereas a chapter the answer deliberately leaves out
  // does get one.
  EXPECT_EQ(handled_rows(), (std::vector<std::string>{"3"}));
}

TEST_F(ArcAnswerTest, AFailureOnTheLastRowUndoesTheEarlierRows) {
  chapters(3);
  // The trigger refuses only the row for chapter 3, so the new arc and the work on chapters 1 and
  // 2 must be undone with it. The failure is a Database error, since the answer itself was usable.
  run("CREATE TRIGGER refuse_third BEFORE INSERT ON ai_chapter_arcs WHEN NEW.chapter_id = 3 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto got = accept_arc_answer(conn, R"({"arcs":[{"title":"甲","from":1,"to":3}]})", material());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), AppError::Kind::Database);
  EXPECT_TRUE(arcs_rows().empty());
  EXPECT_TRUE(handled_rows().empty());
  EXPECT_EQ(chapter_arcs(), (std::vector<std::string>{"1|NULL|0", "2|NULL|0", "3|NULL|0"}));
}

TEST(ReadRawArcs, TakesTheArrayFormOfEachRecord) {
  // The outer array is the whole record, whose first item is the list of arcs. Each arc is title,
  // from, to and optional parts, so "乙" may stop after 4, but ["甲",1] lacks its end and fails.
  auto got = read_raw_arcs(R"([[["甲",1,3,[["子",1,2]]],["乙",4,4]]])");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->arcs.size(), 2u);
  EXPECT_EQ(got->arcs[0].title, "甲");
  EXPECT_EQ(got->arcs[0].parts.size(), 1u);
  EXPECT_EQ(got->arcs[1].to, 4u);
  EXPECT_TRUE(read_raw_arcs(R"({"arcs":[{"title":"甲","from":1,"to":1,"note":"x"}],"x":1})"));
  EXPECT_FALSE(read_raw_arcs(R"([[["甲",1]]])"));
}

}  // namespace
}  // namespace quillstead::arcs::stage
