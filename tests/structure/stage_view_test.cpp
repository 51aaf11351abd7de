// The stage view of chapter answers, stage snapshots and the text check.
#include <gtest/gtest.h>

#include "json/value.h"
#include "structure/chapter_analysis.h"
#include "structure/stage_snapshot.h"
#include "support/fixture_book.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::ai::structure {
namespace {

using json::Json;
using testing::exec_ok;

// Both chapters hold the same text of 6 UTF-16 units; 11 names no draft and takes the column's
// default, 12 belongs to the script draft 2. A different answer for the two therefore comes from
// the draft, not the text.
class StageView : public testing::FixtureBook {
 protected:
  StageView() : FixtureBook("b.dirad") {}

  void SetUp() override {
    exec_ok(conn, "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1)");
    exec_ok(conn,
            "INSERT INTO chapters (id, title, sort, content) VALUES (11, '一', 0, '甲乙\n丙😀')");
    exec_ok(conn,
            "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (12, '一集', 0, "
            "'甲乙\n丙😀', 2)");
  }
  // Rows stored here are manual and at revision 4, which is where those values in the tests come
  // from. A failed assertion leaves this helper but not the calling test.
  void structure(std::int64_t chapter, const std::string& source, const std::string& stages,
                 const std::string& extra_columns = "", const std::string& extra_values = "") {
    auto st = conn.prepare(
        "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version" +
        extra_columns + ") VALUES (?1, ?2, ?3, 1, 4" + extra_values + ")");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, chapter).bind(2, source).bind(3, stages).run());
  }
};

// Covers the whole chapter text: 甲乙 is 2 units, the line break 1, 丙 1 and the emoji 2.
constexpr const char* kOne = R"([{"title":"甲","startOffset":0,"endOffset":6}])";

// Takes one chapter through four states: no row, a row with the same text, one whose line break
// differs, and one with a null list. The first and last both give no stages; the revision tells
// them apart, 0 against 4.
TEST_F(StageView, FollowsTheStoredRow) {
  auto none = load_chapter_analysis(conn, 11);
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_EQ(none->content, "甲乙\n丙😀");
  EXPECT_EQ(none->change_status, ChangeStatus::New);
  EXPECT_FALSE(none->stage_view.stages);
  EXPECT_FALSE(none->stage_view.anchor);
  EXPECT_FALSE(none->stage_view.manual);
  EXPECT_EQ(none->stage_view.revision, 0);

  structure(11, "甲乙\n丙😀", kOne);
  auto same = load_chapter_analysis(conn, 11);
  ASSERT_TRUE(same);
  ASSERT_TRUE(same->stage_view.stages);
  EXPECT_EQ(same->stage_view.stages->at(0).end, 6u);
  EXPECT_FALSE(same->stage_view.anchor);
  EXPECT_TRUE(same->stage_view.manual);
  EXPECT_EQ(same->stage_view.revision, 4);

  // Only CR LF differs: the anchor keeps the stored text, its offsets count LF.
  exec_ok(conn,
          "UPDATE ai_chapter_structures SET source_text = '甲乙' || char(13) || char(10) || '丙😀'");
  auto crlf = load_chapter_analysis(conn, 11);
  ASSERT_TRUE(crlf && crlf->stage_view.anchor);
  EXPECT_EQ(crlf->stage_view.anchor->source, "甲乙\r\n丙😀");
  // The stored text has 7 raw units now, but the end stays 6 because CR LF counts as one. These
  // offsets fit the source only after its line breaks are normalised.
  EXPECT_EQ(crlf->stage_view.anchor->stages.at(0).end, 6u);
  ASSERT_TRUE(crlf->stage_view.stages);

  exec_ok(conn, "UPDATE ai_chapter_structures SET stages = 'null'");
  auto null_row = load_chapter_analysis(conn, 11);
  ASSERT_TRUE(null_row);
  EXPECT_FALSE(null_row->stage_view.stages);
  EXPECT_FALSE(null_row->stage_view.anchor);
  EXPECT_EQ(null_row->stage_view.revision, 4);
}

TEST_F(StageView, OnlyChaptersOfTheNovelDraftHaveAStructure) {
  structure(12, "甲乙\n丙😀", kOne);
  auto script = load_chapter_analysis(conn, 12);
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->stage_view.stages);
  // The row written above has revision 4; the 0 shows that it is passed over for a chapter of the
  // script draft.
  EXPECT_EQ(script->stage_view.revision, 0);
  EXPECT_EQ(script->script_lines.size(), 2u);  // one record per line
  exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 11");
  EXPECT_EQ(load_chapter_analysis(conn, 11).error(), AppError::chapter_not_found());
  EXPECT_EQ(load_chapter_analysis(conn, 99).error(), AppError::chapter_not_found());
}

// The chapter has grown since the row was stored, from 4 units to 6. The shown stage is stretched
// to 6, while the anchor keeps the old text and the old end. Both carry the frame id made from
// index 0, units 0 to 4 and the title, so the id must not be read as the present range.
TEST_F(StageView, WritesItsMembersInOrder) {
  structure(11, "甲乙\n丙", R"([{"title":"甲","startOffset":0,"endOffset":4}])");
  auto a = load_chapter_analysis(conn, 11);
  ASSERT_TRUE(a && a->stage_view.anchor && a->stage_view.stages);
  nlohmann::ordered_json out = {{"id", 11}};
  write_stage_view(out, a->stage_view);
  EXPECT_EQ(
      out.dump(),
      // Read stages keep the frame id they were first given, wherever they move.
      R"({"id":11,"stages":[{"frameId":"legacy:0:0:4:甲","title":"甲","startOffset":0,"endOffset":6}],)"
      R"("stagesManual":true,"stagesRevision":4,"stageAnchor":{"content":"甲乙\n丙","stages":)"
      R"([{"frameId":"legacy:0:0:4:甲","title":"甲","startOffset":0,"endOffset":4}],"manual":true}})");
  Json plain = Json::object();
  // Without stages and an anchor their keys are left out, not written as null; the flag and the
  // revision are still there.
  write_stage_view(plain, ChapterStageView{});
  EXPECT_EQ(plain.dump(), R"({"stagesManual":false,"stagesRevision":0})");
}

TEST_F(StageView, TextCheck) {
  auto stored = check_stage_text(conn, 11, "甲乙\r\n丙😀");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, "甲乙\n丙😀");
  // Just the line break is missing here. Normalising turns one kind of break into another but
  // drops none, so this counts as changed text.
  EXPECT_EQ(check_stage_text(conn, 11, "甲乙丙😀").error(),
            AppError::ai("正文已变化，请重新操作章节阶段"));
  EXPECT_EQ(check_stage_text(conn, 12, "甲乙\n丙😀").error(), AppError::chapter_not_found());
  // The chapter that passed at the top is not found once it belongs to the deleted draft, though
  // its text still matches.
  exec_ok(conn, "UPDATE drafts SET deleted_at = '2026-01-01' WHERE id = 2");
  exec_ok(conn, "UPDATE chapters SET draft_id = 2 WHERE id = 11");
  EXPECT_EQ(check_stage_text(conn, 11, "甲乙\n丙😀").error(), AppError::chapter_not_found());
}

TEST_F(StageView, SnapshotsCountOnlyRowsWorthKeeping) {
  // The helper stores the row as manual, so the update clears that flag. With a null list and no
  // flag set, the load succeeds but holds no snapshot.
  structure(11, "甲乙\n丙😀", "null");
  exec_ok(conn, "UPDATE ai_chapter_structures SET manual = 0");
  auto empty = load_stage_snapshot(conn, 11);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  exec_ok(conn, "UPDATE ai_chapter_structures SET mood_retry = 1, ignore_generation = 3");
  auto flagged = load_stage_snapshot(conn, 11);
  ASSERT_TRUE(flagged && *flagged);
  EXPECT_TRUE((*flagged)->mood_retry);
  EXPECT_EQ((*flagged)->ignore_generation, 3);
  EXPECT_EQ((*flagged)->stages_json, "null");
  EXPECT_EQ(
      stage_snapshot_json(**flagged).dump(),
      R"({"sourceText":"甲乙\n丙😀","stagesJson":"null","manual":false,"ignoreGeneration":3,)"
      R"("primaryIgnoreGeneration":0,"primaryRetry":false,"moodRetry":true,"moodBackfill":false,"moodRefreshPending":false})");
}

// Null is judged by member: analysisSource may be null and then counts as absent, while manual and
// moodRetry refuse it. stagesJson has to be a string that holds JSON, not the list itself. The
// large number is 2^63, one above the highest signed 64-bit value.
TEST(StageSnapshotReading, DefaultsAndRefusals) {
  auto minimal = read_stage_snapshot(Json::parse(
      R"({"sourceText":"a","stagesJson":"[]","manual":true,"ignoreGeneration":-2,"analysisSource":null,"other":1})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->analysis_source);
  EXPECT_EQ(minimal->primary_ignore_generation, 0);
  EXPECT_FALSE(minimal->mood_refresh_pending);
  EXPECT_EQ(minimal->ignore_generation, -2);
  EXPECT_EQ(stage_snapshot_json(*minimal).dump().find("analysisSource"), std::string::npos);
  const struct {
    const char* in;
    const char* problem;
  } refused[] = {
      {R"({"sourceText":"a","stagesJson":"[]","manual":true})", "missing field `ignoreGeneration`"},
      {R"({"sourceText":"a","stagesJson":"[]","manual":null,"ignoreGeneration":0})",
       "invalid type: null"},
      {R"({"sourceText":"a","stagesJson":"[]","manual":true,"ignoreGeneration":1.5})",
       "floating point"},
      {R"({"sourceText":"a","stagesJson":"[]","manual":true,"ignoreGeneration":9223372036854775808})",
       "invalid value"},
      {R"({"sourceText":"a","stagesJson":[],"manual":true,"ignoreGeneration":0})",
       "expected a string"},
      {R"({"sourceText":"a","stagesJson":"[]","manual":true,"ignoreGeneration":0,"moodRetry":null})",
       "expected a boolean"},
  };
  for (const auto& c : refused) {
    auto r = read_stage_snapshot(Json::parse(c.in));
    ASSERT_FALSE(r) << c.in;
    EXPECT_NE(r.error().find(c.problem), std::string::npos) << r.error();
  }
}

TEST(JoinChaptersText, HeadingsPartsAndFingerprints) {
  const auto chapter = [](std::int64_t id, std::string title, std::string content) {
    ChapterAnalysis c;
    c.id = id;
    c.title = std::move(title);
    c.content = std::move(content);
    return c;
  };
  std::vector<ChapterAnalysis> two = {chapter(1, "甲", "一二"), chapter(2, "乙", "三")};
  // One default stage is enough to show that the joined chapter drops the stages of its first
  // input.
  two[0].stage_view.stages = std::vector<ChapterStage>(1);
  two[0].stage_view.revision = 5;
  auto [joined, parts] = join_chapters_text(two);
  EXPECT_EQ(joined.title, "甲 等 2 章");
  // The first heading with its break takes units 0 to 4, its text 4 to 6, the two breaks 6 to 8,
  // the second heading 8 to 12 and its text 12 to 13. The parts below mark the texts without their
  // headings.
  EXPECT_EQ(joined.content, "【甲】\n一二\n\n【乙】\n三");
  EXPECT_EQ(text::utf16_length(joined.content), 13u);
  EXPECT_FALSE(joined.stage_view.stages);
  EXPECT_EQ(joined.stage_view.revision, 5);  // the rest is the first chapter's
  EXPECT_EQ(joined.id, 1);
  EXPECT_EQ(joined.word_count, text::count_visible_chars(joined.content));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].start, 4u);
  EXPECT_EQ(parts[0].end, 6u);
  EXPECT_EQ(parts[1].start, 12u);
  EXPECT_EQ(parts[1].end, 13u);
  EXPECT_EQ(parts[1].chapter_id, 2);
  EXPECT_EQ(parts[0].fingerprint, text::text_fingerprint("一二"));
  EXPECT_TRUE(two[0].stage_view.stages);  // the inputs are left as they were

  auto [emoji, emoji_parts] =
      join_chapters_text({chapter(1, "甲", "😀，一"), chapter(2, "乙", "三")});
  EXPECT_EQ(emoji_parts[0].fingerprint, text::text_fingerprint("一"));  // letters and digits only
  // The first text takes 4 units instead of 2, which moves the second start from 12 to 14.
  EXPECT_EQ(emoji_parts[1].start, 14u);                                 // the emoji counts 2
  EXPECT_EQ(join_chapters_text({chapter(1, "第一章", "")}).first.title, "第一章 等 1 章");
}

}  // namespace
}  // namespace quillstead::ai::structure
