// Storing a chapter's structure analysis on a real book file: the
// still-current check, the gate, the one-transaction save and the carry of
// writing-frame ids.
#include "structure/structure_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "llm/scripted_provider.h"
#include "structure/mood_analysis.h"
#include "structure/structure_call.h"
#include "structure/structure_fixtures.h"
#include "structure/structure_reply.h"
#include "support/fixture_book.h"

namespace quillstead::ai::structure::structure_save_test {
namespace {

using testing::exec_ok;
using testing::input_of;

// Four paragraphs: [0,7) [7,13) [13,19) [19,24).
constexpr const char* kText = "甲到了城门。\n乙在等他。\n丙说了话。\n丁走远了。";

ChapterStage stage(const char* title, std::uint64_t start, std::uint64_t end,
                   std::vector<MoodSpan> moods = {}) {
  ChapterStage s;
  s.title = title;
  s.start = start;
  s.end = end;
  s.moods = std::move(moods);
  return s;
}

// A span with manual given, even as false, gets no reaction_version; one without it counts as
// automatic and gets 1. Tests rely on that to tell a manual, a current automatic and, after a
// reset of the version, an old automatic span.
MoodSpan span(std::uint64_t start, std::uint64_t end, std::optional<bool> manual = std::nullopt,
              ReaderMood mood = ReaderMood::Tension) {
  return MoodSpan{start, end,    mood,
                  3,     manual, manual ? std::nullopt : std::optional<std::uint8_t>(1)};
}

// The stage edges 7 and 19 are the starts of paragraphs 1 and 3, and the stages cover 0 to 24
// without a gap, so this result passes the save's checks as it stands.
std::vector<ChapterStage> three_stages() {
  return {stage("开端", 0, 7, {span(0, 7)}), stage("中段", 7, 19), stage("结尾", 19, 24)};
}

StructureResult both_done(std::vector<ChapterStage> stages) {
  return {std::move(stages), PartOutcome::done(), PartOutcome::done()};
}

// Gives each test a book file with chapters 21 and 22. The helpers read the stored row back
// through SQL, not through the save's return value, so a test sees what was written. Tests change
// the tables directly between building an input and saving it to play an edit made in the
// meantime.
class StructureSave : public testing::FixtureBook {
 protected:
  StructureSave() : FixtureBook("s.dirad") {}

  // Both chapters hold the same text; 22 is put in the script draft 2, while 21 takes the default
  // draft. A refusal for 22 thus cannot come from the text.
  void SetUp() override {
    exec_ok(conn, "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1)");
    exec_ok(conn,
            std::string("INSERT INTO chapters (id, title, sort, content) VALUES (21, '一', 0, '") +
                kText + "')");
    exec_ok(conn, std::string("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
                              "(22, '集', 0, '") +
                      kText + "', 2)");
  }

  // Every column of the row, so a refused or stale save can be shown to
  // change nothing.
  std::string row(int id = 21) {
    // quote() turns a NULL into the word NULL and puts text in quotes, so the two can be told
    // apart and one NULL source does not blank the whole string. The last four fields are single
    // digits: counted from the end, mood_refresh_pending is at 1, mood_backfill at 3, mood_retry
    // at 5 and primary_retry at 7. Tests replace flags by these positions, so the column order
    // matters.
    auto text = db::query_text(
        conn,
        "SELECT quote(source_text)||'|'||stages||'|'||manual||'|'||edit_version||'|'||"
        "quote(primary_analysis_source)||'|'||quote(analysis_source)||'|'||"
        "primary_ignore_generation||'|'||ignore_generation||'|'||primary_retry||'|'||mood_retry||"
        "'|'||mood_backfill||'|'||mood_refresh_pending FROM ai_chapter_structures WHERE "
        "chapter_id = ?1",
        id);
    return text && *text ? **text : "<none>";
  }
  std::string status() {
    auto text = db::query_text(conn, "SELECT change_status FROM chapters WHERE id = 21");
    return text && *text ? **text : "";
  }
  std::int64_t revision() {
    auto v = db::query_int64(
        conn, "SELECT edit_version FROM ai_chapter_structures WHERE chapter_id = 21");
    return v && *v ? **v : -1;
  }
  std::vector<ChapterStage> stored_stages() {
    auto text =
        db::query_text(conn, "SELECT stages FROM ai_chapter_structures WHERE chapter_id = 21");
    EXPECT_TRUE(text && *text);
    auto stages = deserialize_chapter_stages(nlohmann::json::parse(**text));
    EXPECT_TRUE(stages);
    return stages ? *stages : std::vector<ChapterStage>{};
  }
  // The input the run would build now, at the row's revision.
  StructureInput input(std::vector<ChapterStage> stages = {}) {
    // Without a row the input claims revision 0. Reading the revision fresh on each call lets
    // several saves in one test follow each other without going stale.
    auto v = db::query_int64(
        conn, "SELECT edit_version FROM ai_chapter_structures WHERE chapter_id = 21");
    return input_of(21, kText, std::move(stages), v && *v ? **v : 0);
  }
};

TEST_F(StructureSave, StillCurrentFollowsLettersFlagsAndRevision) {
  // Each change runs against an input built beforehand. New punctuation, CRLF, a blank line and a
  // space inside a paragraph all leave it current; one other letter, 她 for 他, does not. An ignore
  // entry, a manual row, a higher revision, a deleted chapter or a deleted draft 1 also make it
  // stale.
  const struct {
    const char* change;
    bool current;
  } cases[] = {
      {"SELECT 1", true},
      {"UPDATE chapters SET content = '甲到了城门！\r\n乙在等他…\n\n丙 说了话。\n丁走远了' WHERE "
       "id = 21",
       true},
      {"UPDATE chapters SET content = '甲到了城门。\n乙在等她。\n丙说了话。\n丁走远了。' WHERE id "
       "= 21",
       false},
      {"INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (21, 'x', 1)",
       false},
      {"INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual) VALUES (21, "
       "'', "
       "'null', 1)",
       false},
      {"INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, edit_version) VALUES "
       "(21, '', '[]', 1)",
       false},
      {"UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 21", false},
      {"UPDATE drafts SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 1", false},
  };
  const auto in = input();
  for (const auto& c : cases) {
    // The savepoint keeps the cases independent. ROLLBACK TO undoes the change but leaves the
    // savepoint open, so RELEASE must follow it.
    exec_ok(conn, "SAVEPOINT probe");
    exec_ok(conn, c.change);
    auto current = load_chapter_for_structure(in, conn);
    ASSERT_TRUE(current) << c.change;
    EXPECT_EQ(*current, c.current) << c.change;
    EXPECT_EQ(structure_input_is_current([&](const auto& read) { return read(conn); }, in),
              c.current);
    exec_ok(conn, "ROLLBACK TO probe; RELEASE probe");
  }
  // A reader that cannot run the check, here one that returns false without calling it, counts as
  // not current.
  EXPECT_FALSE(structure_input_is_current([](const auto&) { return false; }, in));
}

TEST_F(StructureSave, BothPartsDoneWriteANewRow) {
  exec_ok(conn, "UPDATE chapters SET change_status = 'modified' WHERE id = 21");
  auto saved = save_chapter_structure(conn, input(), both_done(three_stages()));
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_TRUE(*saved);
  const std::string q = std::string("'") + kText + "'";
  EXPECT_TRUE(row().starts_with(q + "|")) << row();
  // After the stages the row must say: not manual, revision 1, both analysis sources equal to the
  // text, both ignore generations 0 and no flag set.
  EXPECT_TRUE(row().ends_with("|0|1|" + q + "|" + q + "|0|0|0|0|0|0")) << row();
  const auto stages = stored_stages();
  ASSERT_EQ(stages.size(), 3u);
  for (const auto& s : stages) {
    ASSERT_TRUE(s.frame_id);
    EXPECT_TRUE(std::regex_match(*s.frame_id, std::regex("[0-9a-f]{32}"))) << *s.frame_id;
  }
  EXPECT_NE(stages[0].frame_id, stages[1].frame_id);
  EXPECT_EQ(stages[0].moods, three_stages()[0].moods);
  EXPECT_NE(status(), "modified");  // refreshed in the same transaction
}

TEST_F(StructureSave, FailedPartsKeepTextAndStagesAndSetTheirRetryFlags) {
  // A first save with nothing done only carries bookkeeping.
  auto none = save_chapter_structure(
      conn, input(),
      {{}, PartOutcome::failed(llm::LlmError::bad_reply("x")), PartOutcome::not_run()});
  ASSERT_TRUE(none && *none);
  const std::string q = std::string("'") + kText + "'";
  // The text is stored but the stages are the JSON word null, the revision is 0 and both analysis
  // sources are NULL. Only the part that failed raises its retry flag; a part that did not run
  // leaves its flag at 0.
  EXPECT_EQ(row(), q + "|null|0|0|NULL|NULL|0|0|1|0|0|0");

  ASSERT_TRUE(save_chapter_structure(conn, input(), both_done(three_stages())));
  const std::string analysed = row();
  ASSERT_EQ(revision(), 1);
  auto failed = save_chapter_structure(
      conn, input(three_stages()),
      {three_stages(), PartOutcome::not_run(), PartOutcome::failed(llm::LlmError::server(502))});
  ASSERT_TRUE(failed && *failed);
  // Text, stages, baselines and revision stay; only the mood retry flag moves.
  std::string expected = analysed;
  expected.replace(expected.size() - 5, 1, "1");
  EXPECT_EQ(row(), expected);
}

TEST_F(StructureSave, TheRevisionRisesOnlyWhenTextOrStagesChange) {
  ASSERT_TRUE(save_chapter_structure(conn, input(), both_done(three_stages())));
  ASSERT_EQ(revision(), 1);
  const auto stored = stored_stages();
  // The same analysis confirmed: an edit the author sends against revision 1
  // must still be taken.
  auto again = save_chapter_structure(conn, input(stored), both_done(stored));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(revision(), 1);
  EXPECT_EQ(stored_stages(), stored);

  auto renamed = stored;
  renamed[1].title = "对峙";
  // Without an id of its own the renamed stage has to get one from the save. No title matches, so
  // the old stage's range 7 to 19 decides and its id is kept, though the revision still rises to
  // 2.
  renamed[1].frame_id.reset();
  ASSERT_TRUE(save_chapter_structure(conn, input(stored), both_done(renamed)));
  EXPECT_EQ(revision(), 2);
  EXPECT_EQ(stored_stages()[1].title, "对峙");
  // A new title where the old stage stood keeps that stage's frame.
  EXPECT_EQ(stored_stages()[1].frame_id, stored[1].frame_id);
}

TEST_F(StructureSave, TheGateRefusesInconsistentResults) {
  ASSERT_TRUE(save_chapter_structure(conn, input(), both_done(three_stages())));
  const auto stored = stored_stages();
  // Puts a manual span at 8 to 12 into the second stage directly in the stored JSON. The revision
  // is not touched, so inputs built afterwards still match the row and each case reaches the gate.
  exec_ok(conn,
          "UPDATE ai_chapter_structures SET stages = json_set(stages, '$[1].moods', "
          "json('[{\"startOffset\":8,\"endOffset\":12,\"mood\":\"anger\",\"intensity\":2,"
          "\"manual\":true}]')) WHERE chapter_id = 21");
  const auto with_manual = stored_stages();
  const std::string before = row();
  const std::string status_before = status();

  auto renamed = with_manual;
  renamed[0].title = "另名";
  auto moved = with_manual;
  moved[1].moods[0].end = 13;
  auto dropped = with_manual;
  dropped[1].moods.clear();
  auto gap = with_manual;
  gap[2].start = 20;
  auto long_title = with_manual;
  long_title[0].title.clear();
  for (int i = 0; i < 25; ++i) long_title[0].title += "章";
  auto two = std::vector<ChapterStage>{with_manual[0], with_manual[1]};
  // The second stage is stretched to 24, so the text is fully covered and its manual span is
  // intact; the number of stages is what is left to refuse.
  two[1].end = 24;
  two[1].moods = with_manual[1].moods;

  const struct {
    const char* what;
    StructureResult result;
  } cases[] = {
      {"mood only, other title", {renamed, PartOutcome::not_run(), PartOutcome::done()}},
      {"manual span moved", {moved, PartOutcome::done(), PartOutcome::done()}},
      {"manual span dropped", {dropped, PartOutcome::not_run(), PartOutcome::done()}},
      {"stages leave a gap", {gap, PartOutcome::done(), PartOutcome::not_run()}},
      {"25-character title", {long_title, PartOutcome::done(), PartOutcome::not_run()}},
      {"two stages for four paragraphs", {two, PartOutcome::done(), PartOutcome::not_run()}},
  };
  for (const auto& c : cases) {
    auto got = save_chapter_structure(conn, input(with_manual), c.result);
    // A refused result is an error, whereas a stale input gives a plain false; the two must not be
    // mixed up.
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), AppError::ai("章节主结构或读者心理范围不对")) << c.what;
    EXPECT_EQ(row(), before) << c.what;
    EXPECT_EQ(status(), status_before);
  }
  // A hand-made structure never takes a main-structure result.
  auto manual = input(with_manual);
  manual.manual = true;
  // The row must say manual too. If only the input did, the two would differ and the save could
  // end as stale, with false, before this rule was tested.
  exec_ok(conn, "UPDATE ai_chapter_structures SET manual = 1 WHERE chapter_id = 21");
  EXPECT_FALSE(save_chapter_structure(conn, manual, both_done(with_manual)));
}

TEST_F(StructureSave, MoodsOfAChapterWithoutStagesHangOnOneUntitledStage) {
  auto whole = stage("", 0, 24, {span(0, 13), span(13, 24)});
  auto saved =
      save_chapter_structure(conn, input(), {{whole}, PartOutcome::not_run(), PartOutcome::done()});
  ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().debug());
  const auto stages = stored_stages();
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_FALSE(stages[0].frame_id);  // untitled stages get no frame
  // Only the moods were analysed: primary_analysis_source stays NULL while analysis_source takes
  // the text.
  EXPECT_TRUE(row().ends_with("|NULL|'" + std::string(kText) + "'|0|0|0|0|0|0")) << row();

  auto titled = stage("甲", 0, 24, {span(0, 24)});
  EXPECT_FALSE(save_chapter_structure(conn, input(),
                                      {{titled}, PartOutcome::not_run(), PartOutcome::done()}));
}

TEST_F(StructureSave, RefreshPendingStaysWhileAnOldAutomaticSpanRemains) {
  // The flag is only ever pending on a row that exists.
  ASSERT_TRUE(save_chapter_structure(conn, input(), both_done(three_stages())));
  // An automatic span without a reaction_version is an old one. While one is left in the saved
  // stages the pending flag stays 1; the second pass, with version 1 on the span, lets it drop to
  // 0.
  auto old = three_stages();
  old[0].moods[0].reaction_version.reset();
  for (bool old_span : {true, false}) {
    auto in = input();
    in.mood_refresh_pending = true;
    auto stages = old_span ? old : three_stages();
    ASSERT_TRUE(save_chapter_structure(conn, in, both_done(stages)));
    EXPECT_TRUE(row().ends_with(old_span ? "|0|1" : "|0|0")) << row();
  }
}

TEST_F(StructureSave, AStaleDeletedOrForeignChapterWritesNothing) {
  const auto in = input();
  exec_ok(conn,
          "UPDATE chapters SET content = '甲到了城门。\n乙在等她。\n丙说了话。\n丁走远了。' WHERE "
          "id = 21");
  // The input was built before the letter changed, so the save reports false without an error and
  // creates no row.
  auto stale = save_chapter_structure(conn, in, both_done(three_stages()));
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  EXPECT_EQ(row(), "<none>");

  // Punctuation alone does not stop it.
  exec_ok(conn, std::string("UPDATE chapters SET content = "
                            "'甲到了城门！\n乙在等他。\n丙说了话。\n丁走远了。' WHERE id = 21"));
  auto punct = save_chapter_structure(conn, in, both_done(three_stages()));
  ASSERT_TRUE(punct && *punct);

  auto foreign = input_of(22, kText, {});
  auto other = save_chapter_structure(conn, foreign, both_done(three_stages()));
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  EXPECT_EQ(row(22), "<none>");

  exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 21");
  // Taken after the deletion: the structure row of a deleted chapter is still there and must stay
  // as it was.
  const std::string before = row();
  auto deleted = save_chapter_structure(conn, input(three_stages()), both_done(three_stages()));
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);
  EXPECT_EQ(row(), before);
}

TEST_F(StructureSave, WaitsForAnotherWriterInsteadOfFailingOnItsLock) {
  // The other writer holds its lock for about 200 ms, well within the 5000 ms this connection may
  // wait. It changes only the title, so the analysed text still matches once the save gets its
  // turn.
  conn.set_busy_timeout(5000);
  auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  exec_ok(*other, "BEGIN IMMEDIATE; UPDATE chapters SET title = '一改' WHERE id = 21");
  std::thread commit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    exec_ok(*other, "COMMIT");
  });
  // A deferred frame would read first and then fail as busy on its upgrade.
  auto saved = save_chapter_structure(conn, input(), both_done(three_stages()));
  // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  commit.join();
  ASSERT_TRUE(saved) << saved.error().debug();
  EXPECT_TRUE(*saved);
}

// A refused reply becomes the part's failure; the save then keeps the stored
// text, stages and revision and only raises that part's retry flag.
TEST_F(StructureSave, BadRepliesLeaveTheStoredRecordUnchanged) {
  ASSERT_TRUE(save_chapter_structure(conn, input(), both_done(three_stages())));
  const std::string long_title = "一二三四五六七八九十一二三四五六七八九十一二三四五";
  const struct {
    const char* what;
    std::string answer;
    bool truncated;
    bool mood;
    const char* failure;
  } cases[] = {
      {"starts not increasing",
       R"({"stages":[{"title":"甲","startParagraph":0},{"title":"乙","startParagraph":3},)"
       R"({"title":"丙","startParagraph":3}]})",
       false, false, "主结构的名称或段落范围不对"},
      {"25-character title",
       R"({"stages":[{"title":"甲","startParagraph":0},{"title":")" + long_title +
           R"(","startParagraph":1},{"title":"丙","startParagraph":2}]})",
       false, false, "主结构的名称或段落范围不对"},
      {"cut off", R"({"stages":[{"title":"甲","startParagraph":0}]})", true, false,
       "章节结构回答被截断"},
      {"mood spans out of range", R"({"moods":[[0,3,"tension",2]]})", false, true,
       "读者心理仍有片段缺报或范围不对"},
  };
  for (const auto& c : cases) {
    const auto stored = stored_stages();
    const std::string before = row();
    testing::ScriptedProvider provider;
    provider.queue_text(c.answer, c.truncated);
    provider.queue_text(c.answer, c.truncated);
    runtime::CancelFlag stop;
    RunTokens tokens;
    auto in = input(stored);
    ModelAccess access{provider, stop, [&] { return *load_chapter_for_structure(in, conn); },
                       tokens};
    StructureResult result{stored, PartOutcome::not_run(), PartOutcome::not_run()};
    if (c.mood) {
      // The only piece has index 0, so the reply's range 0 to 3 runs past the end.
      MaterialPiece piece{0, 21, 0, 7, true, true};
      in.mood = MoodInput{StructureMaterial{{piece}, {}, {}, {}, false}, {{0}}};
      auto part = run_mood_part(in, stored, access);
      ASSERT_TRUE(part);
      result.stages = part->stages;
      result.mood = part->outcome;
    } else {
      // Goes through the steps of the main request one by one: a cut-off answer becomes an error
      // before it is parsed, so the third case reports the cut, not its single stage.
      auto answer = check_structure_truncation(
          primary_request(in.title, in.paragraphs.paragraph_count(), {}), access);
      auto stages = answer ? primary_reply_stages(**answer, in.paragraphs, in.stages)
                           : std::unexpected(answer.error());
      ASSERT_FALSE(stages) << c.what;
      result.primary = PartOutcome::failed(stages.error());
    }
    const auto& failure = c.mood ? result.mood.failure : result.primary.failure;
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(*failure, llm::LlmError::bad_reply(c.failure)) << c.what;
    auto saved = save_chapter_structure(conn, in, result);
    ASSERT_TRUE(saved && *saved) << c.what;
    std::string expected = before;
    expected.replace(expected.size() - (c.mood ? 5 : 7), 1, "1");
    EXPECT_EQ(row(), expected) << c.what;
    // Clears the flag just raised, so the next case starts from zeros and its one changed digit
    // shows which flag the save set.
    exec_ok(conn, "UPDATE ai_chapter_structures SET primary_retry = 0, mood_retry = 0");
  }
}

// The structure step on a new chapter: the input the run builds, the main
// structure, the reader moods and the save, end to end.
TEST_F(StructureSave, ANewChapterGetsStagesAndMoodsInOneSave) {
  auto in = build_structure_input(21, "第一章", kText, {}, {}, true, MoodMode::Moods);
  ASSERT_TRUE(in && in->primary && in->mood);
  testing::ScriptedProvider provider;
  provider.queue_text(
      R"({"stages":[{"title":"进城","startParagraph":0},{"title":"相见","startParagraph":1},)"
      R"({"title":"离去","startParagraph":3}]})");
  // Each paragraph is one piece. Pieces 0–1 cover units 0 to 13 and pieces 2–3 cover 13 to 24,
  // across the stage edges at 7 and 19. Both moods are split there, so the middle stage holds 7–13
  // curiosity and 13–19 tension.
  provider.queue_text(R"({"moods":[[0,1,"curiosity",2],[2,3,"tension",4]]})");
  runtime::CancelFlag stop;
  RunTokens tokens;
  ModelAccess access{provider, stop, [&] { return *load_chapter_for_structure(*in, conn); },
                     tokens};
  auto primary = run_primary_part(*in, access);
  ASSERT_TRUE(primary && primary->outcome.is_done());
  auto moods = run_mood_part(*in, primary->stages, access);
  ASSERT_TRUE(moods && moods->outcome.is_done());
  // moods->stages already contains the stages from the main part with the moods added, so it is
  // the one list to save; the mood part must therefore run second.
  auto saved = save_chapter_structure(conn, *in, {moods->stages, primary->outcome, moods->outcome});
  ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().debug());

  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].user.find("[片0] \"甲到了城门。\"\n"), std::string::npos)
      << requests[1].user;
  const auto stages = stored_stages();
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[1].title, "相见");
  EXPECT_EQ(stages[1].start, 7u);
  EXPECT_EQ(stages[1].end, 19u);
  const std::vector<MoodSpan> middle = {{7, 13, ReaderMood::Curiosity, 2, std::nullopt, 1},
                                        {13, 19, ReaderMood::Tension, 4, std::nullopt, 1}};
  EXPECT_EQ(stages[1].moods, middle);
  EXPECT_EQ(revision(), 1);
  // Analysed as it stands: nothing is due any more.
  EXPECT_TRUE(row().ends_with("|0|0|0|0|0|0")) << row();
  auto stored = db::query_one(
      conn,
      "SELECT source_text, stages, primary_analysis_source, analysis_source, edit_version FROM "
      "ai_chapter_structures WHERE chapter_id = 21",
      [](const db::Statement& r) {
        StructureRow again;
        again.source_text = r.text(0);
        again.stages_json = r.text(1);
        again.primary_analysis_source = r.optional_text(2);
        again.analysis_source = r.optional_text(3);
        again.edit_version = r.int64(4);
        return again;
      });
  ASSERT_TRUE(stored && *stored);
  // Fed with its own stored row, the unchanged chapter yields no input, so a second run would ask
  // the model nothing.
  EXPECT_FALSE(build_structure_input(21, "第一章", kText, **stored, {}, true, MoodMode::Moods));
}

TEST_F(StructureSave, FrameIdsFollowSlotTitleAndRange) {
  auto with = [](ChapterStage s, const char* frame, const char* slot = nullptr) {
    s.frame_id = frame;
    if (slot) s.slot_key = slot;
    return s;
  };
  const std::vector<ChapterStage> old = {
      with(stage("开端", 0, 7), "f1"), with(stage("中段", 7, 19), "f2", "[1,2]"),
      with(stage("结尾", 19, 24), "f3"), with(stage("", 0, 0), "f4")};
  std::vector<ChapterStage> fresh = {
      stage("序幕", 0, 5),                      // inside 开端's range
      with(stage("相遇", 5, 13), "", "[1,2]"),  // placeholder, cleared below
      stage("结尾", 13, 20),                    // same title
      stage("", 20, 22),                        // untitled: never gets one
      stage("尾声", 22, 24),                    // inside 结尾, already taken: fresh id
  };
  fresh[1].frame_id.reset();
  // 相遇 gets f2 by its slot key and 结尾 gets f3 by its title. 序幕 matches neither, but starts at 0
  // inside 开端's range and takes f1. 尾声 starts at 22 inside the old 结尾, whose id is already given,
  // so it gets a new one of 32 characters.
  ASSERT_TRUE(carry_frame_ids(conn, old, fresh));
  EXPECT_EQ(fresh[0].frame_id, "f1");
  EXPECT_EQ(fresh[1].frame_id, "f2");
  EXPECT_EQ(fresh[2].frame_id, "f3");
  EXPECT_EQ(fresh[2].slot_key, std::nullopt);
  EXPECT_FALSE(fresh[3].frame_id);
  ASSERT_TRUE(fresh[4].frame_id);
  EXPECT_EQ(fresh[4].frame_id->size(), 32u);

  // An old id already in use by a new stage is not handed out again.
  std::vector<ChapterStage> reuse = {with(stage("别名", 0, 10), "f1"), stage("开端", 10, 24)};
  ASSERT_TRUE(carry_frame_ids(conn, old, reuse));
  EXPECT_EQ(reuse[0].frame_id, "f1");
  // The title 开端 would give f1, but the first stage already holds it; two stages must not share a
  // frame.
  EXPECT_NE(reuse[1].frame_id, "f1");
  EXPECT_EQ(reuse[1].frame_id, "f2");  // by range: 10 lies in 中段
}

}  // namespace
}  // namespace quillstead::ai::structure::structure_save_test
