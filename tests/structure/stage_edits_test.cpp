// The author's stage edits on a real book file.
#include "structure/stage_edits.h"

#include <gtest/gtest.h>

#include "frame_notes/frame_notes.h"
#include "json/value.h"
#include "support/fixture_book.h"

namespace quillstead::ai::structure::stage_edits_test {
namespace {

using json::Json;
using testing::exec_ok;

constexpr const char* kText = "甲乙丙\n丁戊己";  // 7 units
constexpr const char* kTwo =
    R"([{"title":"一","startOffset":0,"endOffset":4},{"title":"二","startOffset":4,"endOffset":7}])";
// What kTwo looks like once stored: a titled stage sent without a frame id gets one built from its
// index, start, end and title, as in legacy:1:4:7:二. The tests compare the stored text as a
// string, so member order matters too.
constexpr const char* kTwoWithFrames =
    R"([{"frameId":"legacy:0:0:4:一","title":"一","startOffset":0,"endOffset":4},)"
    R"({"frameId":"legacy:1:4:7:二","title":"二","startOffset":4,"endOffset":7}])";

// Reads a list without holding it against any text, so a list with gaps or a short end still comes
// through and can be sent on as a bad edit. A list that cannot be read fails the test and yields
// an empty one.
std::vector<ChapterStage> list(const std::string& text) {
  auto stages = deserialize_chapter_stages(Json::parse(text));
  EXPECT_TRUE(stages) << text;
  return stages ? *stages : std::vector<ChapterStage>{};
}

// Each test works on the fixture's connection, with chapter 21 as the one edited. The helpers
// write a structure row or a frame note directly and read them back as strings, so a test can
// compare the stored state before and after a call.
class StageEdits : public testing::FixtureBook {
 protected:
  StageEdits() : FixtureBook("b.dirad") {}

  void SetUp() override {
    // Chapter 22 has the same text as 21 but belongs to a draft of kind script, so an edit refused
    // for it cannot be put down to the content.
    exec_ok(conn, "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1)");
    exec_ok(conn,
            std::string("INSERT INTO chapters (id, title, sort, content) VALUES (21, '一', 0, '") +
                kText + "')");
    exec_ok(
        conn,
        std::string(
            "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (22, '集', 0, '") +
            kText + "', 2)");
  }
  // Puts an analysis result in place without going through the code under test. The row starts at
  // edit_version 2 with a retry pending, so a successful edit shows up as revision 3. The ASSERTs
  // leave only this helper, not the calling test.
  void analysed(const std::string& stages, int manual = 0) {
    auto st = conn.prepare(
        "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, "
        "primary_analysis_source, primary_retry) VALUES (21, ?1, ?2, ?3, 2, ?1, 1)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, kText).bind(2, stages).bind(3, manual).run());
  }
  // The whole row, so a refused edit can be shown to change nothing.
  std::string row() {
    // quote() turns NULL into the word NULL; joined bare, one NULL column would make the whole
    // string NULL.
    auto st = conn.prepare(
        "SELECT quote(source_text)||quote(stages)||manual||'/'||edit_version||'/'||"
        "quote(primary_analysis_source)||primary_retry FROM ai_chapter_structures WHERE chapter_id "
        "= 21");
    EXPECT_TRUE(st);
    auto r = st->step();
    return r && *r ? st->text(0) : "<none>";
  }
  std::string notes() {
    // The inner ORDER BY puts the notes in frame id order for the joined string. With no notes
    // group_concat gives NULL, which comes back as an empty string.
    auto st = conn.prepare(
        "SELECT group_concat(frame_id||'='||note_text||'/'||note_scope, ';') FROM "
        "(SELECT * FROM chapter_frame_notes ORDER BY frame_id)");
    EXPECT_TRUE(st);
    auto r = st->step();
    return r && *r && !st->is_null(0) ? st->text(0) : "";
  }
  void note(const std::string& frame, const std::string& text) {
    frame_notes::FrameNote n;
    n.frame_id = frame;
    n.title = frame;
    n.note_text = text;
    n.note_scope = "full";
    ASSERT_TRUE(frame_notes::upsert_frame_note(conn, 21, n));
  }
  std::int64_t manual_of() {
    auto v =
        db::query_int64(conn, "SELECT manual FROM ai_chapter_structures WHERE chapter_id = 21");
    // -1 stands for a failed query or a missing row, so neither can pass for a flag of 0 or 1.
    return v && *v ? **v : -1;
  }
};

// The flag turns to 1 when titles or boundaries change, not when only moods do. Clearing two
// titled stages counts as a change, while clearing a single untitled stage over the whole text
// does not, since neither divides the chapter. A flag already at 1 stays there even if the same
// list is sent.
TEST_F(StageEdits, ManualFlagFollowsTheMainStructure) {
  const struct {
    const char* old;
    int old_manual;
    const char* sent;
    int want_manual;
  } cases[] = {
      {kTwo, 0,
       R"([{"title":"一改","startOffset":0,"endOffset":4},{"title":"二","startOffset":4,"endOffset":7}])",
       1},
      {kTwo, 0,
       R"([{"title":"一","startOffset":0,"endOffset":4,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":2}]},{"title":"二","startOffset":4,"endOffset":7}])",
       0},
      {kTwo, 0, kTwo, 0},
      {kTwo, 0, "[]", 1},
      {R"([{"title":"","startOffset":0,"endOffset":7}])", 0, "[]", 0},
      {kTwo, 1, kTwo, 1},
  };
  for (const auto& c : cases) {
    // Every case needs a fresh row at edit_version 2, otherwise the revision expected below would
    // climb from case to case.
    exec_ok(conn, "DELETE FROM ai_chapter_structures");
    analysed(c.old, c.old_manual);
    auto r = save_chapter_stages(conn, 21, kText, list(c.sent), std::nullopt);
    ASSERT_TRUE(r) << c.sent << r.error().debug();
    EXPECT_EQ(manual_of(), c.want_manual) << c.sent;
    // The revision goes up by one even where the list sent equals the stored one.
    EXPECT_EQ(r->revision, 3);
    EXPECT_EQ(r->manual, c.want_manual == 1);
    ASSERT_TRUE(r->before);
    // The earlier state is kept as the exact stored text, without the frame ids that the save
    // adds.
    EXPECT_EQ(r->before->stages_json, c.old);
  }
  // Left over from the last case, which sent kTwo unchanged: the stages now carry their generated
  // frame ids.
  auto stored =
      db::query_text(conn, "SELECT stages FROM ai_chapter_structures WHERE chapter_id = 21");
  EXPECT_EQ(**stored, kTwoWithFrames);
}

// Trimming comes before the frame id is built, so \" 一 \" gives legacy:0:0:2:一, and a title of
// blanks becomes empty and gets no id. An id that was sent, f3, is kept. The mood name 搞笑 is
// stored as amusement.
TEST_F(StageEdits, TitlesAreTrimmedAndUntitledStagesGetNoFrameId) {
  auto r = save_chapter_stages(
      conn, 21, kText,
      list(
          R"([{"title":" 一 ","startOffset":0,"endOffset":2},{"title":"  ","startOffset":2,"endOffset":4,"moods":[{"startOffset":2,"endOffset":3,"mood":"搞笑","intensity":1,"manual":true}]},{"title":"三","startOffset":4,"endOffset":7,"frameId":"f3"}])"),
      std::nullopt);
  ASSERT_TRUE(r) << r.error().debug();
  // The chapter had no row, so the count starts at 1 and there is no earlier state to return to.
  EXPECT_EQ(r->revision, 1);
  EXPECT_FALSE(r->before);
  ASSERT_TRUE(r->after);
  EXPECT_EQ(
      r->after->stages_json,
      R"([{"frameId":"legacy:0:0:2:一","title":"一","startOffset":0,"endOffset":2},)"
      R"({"title":"","startOffset":2,"endOffset":4,"moods":[{"startOffset":2,"endOffset":3,"mood":"amusement","intensity":1,"manual":true}]},)"
      R"({"frameId":"f3","title":"三","startOffset":4,"endOffset":7}])");
  EXPECT_EQ(r->stages.at(0).title, "一");
  EXPECT_EQ(r->change_status, "new");  // the author's stages are no analysis
}

// Covers titles that are too long or hold a tab, a gap at 3..4, a list ending at 6 of 7, content
// that differs from the stored chapter, chapters that cannot be edited, and an unmarked mood in an
// untitled stage beside a titled one.
TEST_F(StageEdits, RefusedEditsChangeNothing) {
  analysed(kTwo);
  std::string title81;
  // One character more than the 80 that a title may have.
  for (int i = 0; i < 81; ++i) title81 += "字";
  const struct {
    std::int64_t chapter;
    std::string content;
    std::string stages;
    AppError error;
  } cases[] = {
      {21, kText, R"([{"title":")" + title81 + R"(","startOffset":0,"endOffset":7}])",
       AppError::ai("阶段名称须有 1 至 80 字")},
      {21, kText, R"([{"title":"甲\t乙","startOffset":0,"endOffset":7}])",
       AppError::ai("阶段名称须有 1 至 80 字")},
      {21, kText,
       R"([{"title":"一","startOffset":0,"endOffset":3},{"title":"二","startOffset":4,"endOffset":7}])",
       AppError::ai("主分界或读者心理范围不对")},
      {21, kText, R"([{"title":"一","startOffset":0,"endOffset":6}])",
       AppError::ai("主分界或读者心理范围不对")},
      {21, "甲乙丙丁戊己", kTwo, AppError::ai("正文已变化，请重新操作章节阶段")},
      {22, kText, kTwo, AppError::chapter_not_found()},
      {23, kText, kTwo, AppError::chapter_not_found()},
      {21, kText,
       R"([{"title":"","startOffset":0,"endOffset":4,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":2}]},{"title":"二","startOffset":4,"endOffset":7}])",
       AppError::ai("主分界或读者心理范围不对")},
  };
  const std::string before = row();
  for (const auto& c : cases) {
    auto r = save_chapter_stages(conn, c.chapter, c.content, list(c.stages), std::nullopt);
    ASSERT_FALSE(r) << c.stages;
    EXPECT_EQ(r.error(), c.error) << c.stages << " → " << r.error().debug();
    EXPECT_EQ(row(), before);
    // A refusal must also end its transaction, or the next case would start inside the old one.
    EXPECT_FALSE(conn.in_transaction());
  }
  // Marking the chapter as deleted leaves its row in place, yet the save answers as if there were
  // no such chapter.
  exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 21");
  EXPECT_EQ(save_chapter_stages(conn, 21, kText, list(kTwo), std::nullopt).error(),
            AppError::chapter_not_found());
  EXPECT_EQ(row(), before);
}

// The whole-chapter untitled stage has a valid range; what is refused is a mood without the manual
// mark, and with a message of its own rather than the general one about ranges.
TEST_F(StageEdits, AnUntitledStageOfTheAuthorHoldsOnlyTheAuthorsMoods) {
  analysed(kTwo, 1);
  auto r = save_chapter_stages(
      conn, 21, kText,
      list(
          R"([{"title":"","startOffset":0,"endOffset":7,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":2}]}])"),
      std::nullopt);
  EXPECT_EQ(r.error(), AppError::ai("手工无名主区只能保存作者划定的心理"));
}

TEST_F(StageEdits, StageCountIsBoundByTheText) {
  // The save compares the content it is given with the chapter's, so the chapter must hold abc
  // first.
  exec_ok(conn, "UPDATE chapters SET content = 'abc' WHERE id = 21");
  // The four ranges join without a gap and end at 3, the last one empty at 3..3, so only their
  // number stands in the way.
  const std::string four =
      R"([{"title":"a","startOffset":0,"endOffset":1},{"title":"b","startOffset":1,"endOffset":2},)"
      R"({"title":"c","startOffset":2,"endOffset":3},{"title":"d","startOffset":3,"endOffset":3}])";
  EXPECT_EQ(save_chapter_stages(conn, 21, "abc", list(four), std::nullopt).error(),
            AppError::ai("这一章暂时没有更多可划分的行"));
  // A list no longer than the stored one passes.
  exec_ok(conn,
          "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, "
          "edit_version) VALUES "
          "(21, 'abc', '" +
              four + "', 1, 1)");
  EXPECT_TRUE(save_chapter_stages(conn, 21, "abc", list(four), std::nullopt));
}

// A merge needs its target among the new stages, its sources among the old ones, and no source
// still in use by a new stage. Each refused case breaks one of these.
TEST_F(StageEdits, MergingStagesMergesTheirFrameNotes) {
  analysed(
      R"([{"title":"一","startOffset":0,"endOffset":4,"frameId":"A"},{"title":"二","startOffset":4,"endOffset":7,"frameId":"B"}])");
  note("A", "前");
  note("B", "后");
  const auto merged = list(R"([{"title":"合","startOffset":0,"endOffset":7,"frameId":"A"}])");
  const auto kept_b = list(
      R"([{"title":"合","startOffset":0,"endOffset":4,"frameId":"A"},{"title":"二","startOffset":4,"endOffset":7,"frameId":"B"}])");
  const struct {
    std::vector<ChapterStage> stages;
    FrameMerge merge;
  } refused[] = {
      {kept_b, {"A", {"B"}}},  // B still belongs to a stage of the new list
      {merged, {"A", {"C"}}},  // no old stage had C
      {merged, {"X", {"B"}}},  // no stage to merge into
  };
  for (const auto& c : refused)
    EXPECT_EQ(save_chapter_stages(conn, 21, kText, c.stages, c.merge).error(),
              AppError::ai("要合并的框架已有变化，请重新选择。"))
        << c.merge.into;
  // None of the refused merges may have touched either note.
  EXPECT_EQ(notes(), "A=前/full;B=后/full");
  // A later refusal rolls the merged notes back too.
  auto late = save_chapter_stages(
      conn, 21, kText, list(R"([{"title":"合","startOffset":0,"endOffset":6,"frameId":"A"}])"),
      FrameMerge{"A", {"B"}});
  // The merge itself is valid here; the list fails because it ends at 6 while the text has 7
  // units.
  EXPECT_EQ(late.error(), AppError::ai("主分界或读者心理范围不对"));
  EXPECT_EQ(notes(), "A=前/full;B=后/full");
  ASSERT_TRUE(save_chapter_stages(conn, 21, kText, merged, FrameMerge{"A", {"B"}}));
  // Both texts are kept, target first, with a divider between them. Two notes of scope full become
  // one of scope partial, and B's own note is gone.
  EXPECT_EQ(notes(), "A=前\n\n────────\n\n后/partial");
}

// A merge only writes a note when there is text to carry: first neither frame has one, then only
// the source does.
TEST_F(StageEdits, MergingFramesWithoutNotesWritesNoNote) {
  analysed(
      R"([{"title":"一","startOffset":0,"endOffset":4,"frameId":"A"},{"title":"二","startOffset":4,"endOffset":7,"frameId":"B"}])");
  ASSERT_TRUE(save_chapter_stages(
      conn, 21, kText, list(R"([{"title":"合","startOffset":0,"endOffset":7,"frameId":"A"}])"),
      FrameMerge{"A", {"B"}}));
  EXPECT_EQ(notes(), "");
  note("B", "后");
  // The first merge left a single stage, so the row is replaced to have B among the old stages
  // again.
  exec_ok(conn, "DELETE FROM ai_chapter_structures");
  analysed(
      R"([{"title":"一","startOffset":0,"endOffset":4,"frameId":"A"},{"title":"二","startOffset":4,"endOffset":7,"frameId":"B"}])");
  ASSERT_TRUE(save_chapter_stages(
      conn, 21, kText, list(R"([{"title":"合","startOffset":0,"endOffset":7,"frameId":"A"}])"),
      FrameMerge{"A", {"B"}}));
  EXPECT_EQ(notes(), "A=后/full");  // an empty target takes the source's text and scope
}

// Resuming clears the manual flag so that an analysis may fill the structure again. It writes only
// when there is a flag to clear: a chapter without a row gets none, and a row with manual 0 stays
// as it is.
TEST_F(StageEdits, ResumeHandsTheStructureBackToTheAnalysis) {
  auto empty = resume_chapter_stages(conn, 21, kText);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->stages.empty());
  EXPECT_EQ(row(), "<none>");

  analysed(kTwo, 0);
  const std::string untouched = row();
  auto same = resume_chapter_stages(conn, 21, kText);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->stages.size(), 2u);
  EXPECT_EQ(row(), untouched);

  // From here the call does write: the revision goes from 2 to 3, the analysis source becomes NULL
  // and the retry mark 0, while the source text and the stages survive.
  exec_ok(conn, "UPDATE ai_chapter_structures SET manual = 1");
  auto back = resume_chapter_stages(conn, 21, kText);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->manual);
  EXPECT_EQ(back->revision, 3);
  // Written back as read: with the frame ids the stages were known by.
  EXPECT_EQ(row(), std::string("'") + kText + "''" + kTwoWithFrames + "'0/3/NULL0");

  exec_ok(conn,
          "UPDATE ai_chapter_structures SET manual = 1, stages = "
          "'[{\"title\":\"x\",\"startOffset\":0,\"endOffset\":5}]'");
  EXPECT_EQ(resume_chapter_stages(conn, 21, kText).error(),
            AppError::ai("无法读取这章的阶段，请重新整理"));
}

// Restore takes the state the caller believes is stored and then the state wanted. It writes only
// if the first matches what is there, so undo passes after and before, and redo the reverse.
TEST_F(StageEdits, RestoreUndoesAndRedoes) {
  auto made = save_chapter_stages(conn, 21, kText, list(kTwo), std::nullopt);
  ASSERT_TRUE(made && made->after && !made->before);

  auto undo = restore_chapter_stages(conn, 21, kText, made->after, made->before);
  ASSERT_TRUE(undo) << undo.error().debug();
  EXPECT_FALSE(undo->after);
  EXPECT_TRUE(undo->stages.empty());
  EXPECT_FALSE(undo->manual);
  EXPECT_FALSE(undo->anchor);
  // The count goes on from 1 to 2 rather than starting over, even though the restored state is
  // empty.
  EXPECT_EQ(undo->revision, 2);
  EXPECT_EQ(undo->before, made->after);

  // Undo again: the row moved on, so the recorded state is no longer there.
  const std::string now = row();
  // made->after is expected, but the undo has already removed it.
  EXPECT_EQ(restore_chapter_stages(conn, 21, kText, made->after, made->before).error(),
            AppError::ai("这一章的结构已有新调整，请以当前版本为准"));
  EXPECT_EQ(row(), now);

  // The CR LF in the content sent still matches the chapter's single LF.
  auto redo = restore_chapter_stages(conn, 21, "甲乙丙\r\n丁戊己", std::nullopt, made->after);
  ASSERT_TRUE(redo) << redo.error().debug();
  // The two states compare equal although their revisions are 1 and 3, so a snapshot can be
  // matched again after later writes.
  EXPECT_EQ(redo->after, made->after);
  EXPECT_EQ(redo->revision, 3);
  EXPECT_EQ(redo->stages.size(), 2u);

  // The same state again still writes.
  auto again = restore_chapter_stages(conn, 21, kText, made->after, made->after);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->revision, 4);
}

// Each bad state differs from the stored one in a single respect: null stages under a manual flag,
// stages that stop at 3 of 7, or a negative generation. The expected state is right every time, so
// only the target can cause the refusal.
TEST_F(StageEdits, RestoreRefusesStatesThatCannotBeStored) {
  analysed(kTwo);
  auto current = load_stage_snapshot(conn, 21);
  ASSERT_TRUE(current && *current);
  StageSnapshot bad_null = **current;
  bad_null.stages_json = "null";
  bad_null.manual = true;
  StageSnapshot gap = **current;
  gap.stages_json = R"([{"title":"一","startOffset":0,"endOffset":3}])";
  StageSnapshot negative = **current;
  negative.ignore_generation = -1;
  const std::string before = row();
  for (const auto& bad : {bad_null, gap, negative}) {
    EXPECT_EQ(restore_chapter_stages(conn, 21, kText, *current, bad).error(),
              AppError::ai("无法恢复这一版章节结构"));
    EXPECT_EQ(row(), before);
  }
  // Expecting no structure while a row exists is a mismatch as well, even when the wanted state is
  // empty too.
  EXPECT_EQ(restore_chapter_stages(conn, 21, kText, std::nullopt, std::nullopt).error(),
            AppError::ai("这一章的结构已有新调整，请以当前版本为准"));
  // Null stages are refused only together with the manual flag; with the flag off the same state
  // goes in.
  StageSnapshot plain_null = bad_null;
  plain_null.manual = false;
  auto ok = restore_chapter_stages(conn, 21, kText, *current, plain_null);
  ASSERT_TRUE(ok) << ok.error().debug();
  EXPECT_EQ(ok->after, plain_null);  // the sources keep it worth keeping
}

// The state to restore was made for the 7-unit text, while the chapter now has 8. The anchor names
// the text the stages belong to, and the returned stages are carried over to the current one, so
// the last end moves from 7 to 8.
TEST_F(StageEdits, RestoreAfterTheTextMovedOnGivesAnAnchor) {
  auto made = save_chapter_stages(conn, 21, kText, list(kTwo), std::nullopt);
  ASSERT_TRUE(made);
  auto later = save_chapter_stages(
      conn, 21, kText, list(R"([{"title":"全","startOffset":0,"endOffset":7}])"), std::nullopt);
  ASSERT_TRUE(later);
  exec_ok(conn, "UPDATE chapters SET content = '甲乙丙\n丁戊己庚' WHERE id = 21");
  auto undo = restore_chapter_stages(conn, 21, "甲乙丙\n丁戊己庚", later->after, later->before);
  ASSERT_TRUE(undo) << undo.error().debug();
  ASSERT_TRUE(undo->anchor);
  EXPECT_EQ(undo->anchor->source, kText);
  ASSERT_EQ(undo->stages.size(), 2u);
  EXPECT_EQ(undo->stages[1].end, 8u);
}

TEST_F(StageEdits, StageEditOfAChapterSave) {
  // Expected revision 0 fits a chapter without a structure row, and the write then creates
  // revision 1.
  ContinueStageWrite edit{kText, list(kTwo), true, 0, FramePosition{"A", 5}};
  note("A", "x");
  ASSERT_TRUE(store_continue_stage_write(conn, 21, kText, kText, edit));
  EXPECT_EQ(db::query_int64(conn, "SELECT edit_version FROM ai_chapter_structures")->value_or(-1),
            1);
  EXPECT_EQ(db::query_int64(conn, "SELECT position FROM chapter_frame_notes")->value_or(-1), 5);

  // The same structure on the same text needs no revision and moves no note.
  edit.expected_revision = 7;
  edit.frame_position->position = 9;
  ASSERT_TRUE(store_continue_stage_write(conn, 21, kText, kText, edit));
  EXPECT_EQ(db::query_int64(conn, "SELECT position FROM chapter_frame_notes")->value_or(-1), 5);
  // On changed text it does.
  const std::string before = row();
  // The structure is still the same, but the changed text brings the revision check back, and 7
  // fails it.
  EXPECT_EQ(store_continue_stage_write(conn, 21, kText, "新", edit).error(),
            AppError::ai("这一章的结构已有新调整，请重新打开本章"));
  // With the right number the note moves to 9, while the structure row keeps its revision 1.
  edit.expected_revision = 1;
  ASSERT_TRUE(store_continue_stage_write(conn, 21, kText, "新", edit));
  EXPECT_EQ(row(), before);  // the structure itself was the same
  EXPECT_EQ(db::query_int64(conn, "SELECT position FROM chapter_frame_notes")->value_or(-1), 9);

  // Titles are not trimmed on this path, so the leading space that save_chapter_stages would
  // remove is an error here. The second list ends one unit early. Revision 1 is current, which
  // leaves the list as the reason.
  for (const char* bad : {R"([{"title":" 一","startOffset":0,"endOffset":7}])",
                          R"([{"title":"一","startOffset":0,"endOffset":6}])"}) {
    ContinueStageWrite wrong{kText, list(bad), true, 1, std::nullopt};
    EXPECT_EQ(store_continue_stage_write(conn, 21, kText, kText, wrong).error(),
              AppError::ai("续写的主结构范围无效，请重新打开本章"));
  }
}

// A null framePosition reads as none, but one that is present must be whole: a frameId without its
// position fails the entire read.
TEST(ContinueStageWriteReading, RequiresEveryMemberButThePosition) {
  auto ok = read_continue_stage_write(Json::parse(
      R"({"content":"a","stages":[],"manual":false,"expectedRevision":0,"framePosition":null})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->frame_position);
  for (
      const char* bad :
      {R"({"stages":[],"manual":false,"expectedRevision":0})",
       R"({"content":"a","manual":false,"expectedRevision":0})",
       R"({"content":"a","stages":[],"expectedRevision":0})",
       R"({"content":"a","stages":[],"manual":false})",
       R"({"content":"a","stages":[],"manual":false,"expectedRevision":0,"framePosition":{"frameId":"x"}})"})
    EXPECT_FALSE(read_continue_stage_write(Json::parse(bad))) << bad;
}

// Two shapes are read: an object, whose unknown members are ignored, and a pair of target and
// sources. The list of sources may be empty but not absent, and a bare string does not count as a
// list of one.
TEST(FrameMergeReading, ObjectOrPair) {
  auto obj = read_frame_merge(Json::parse(R"({"into":"a","from":["b","c"],"x":1})"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->from, (std::vector<std::string>{"b", "c"}));
  auto pair = read_frame_merge(Json::parse(R"(["a",[]])"));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->into, "a");
  for (const char* bad :
       {R"({"into":"a"})", R"(["a"])", R"({"into":1,"from":[]})", R"({"into":"a","from":"b"})"})
    EXPECT_FALSE(read_frame_merge(Json::parse(bad))) << bad;
}

}  // namespace
}  // namespace quillstead::ai::structure::stage_edits_test
