// The impact phase on a real open book: small edits of analysed chapters are
// planned by the real preparation, the model's answers come from a script,
// and whatever it certifies is carried onto the new text and leaves the run.
#include "ai_run/impact_phase.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/impact.h"
#include "llm/error_text.h"
#include "llm/scripted_provider.h"
#include "session/app_state.h"
#include "structure/stage_builders.h"
#include "structure/stages.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::ai::run {
namespace {

using llm::LlmError;
using Rows = std::vector<std::string>;

// The first line grows by two characters, the second stays: whatever was
// read from the second line moves 6 bytes on.
constexpr const char* kOld = "林默收剑。\n山门很高。";
// In UTF-8 bytes the second line spans 16 to 31 in the old text, after 15 bytes and a newline, and
// 22 to 37 in this one.
constexpr const char* kNew = "林默缓缓收剑。\n山门很高。";
// Group ids in an answer count from 1, so this certifies the settings of the first group and
// nothing else.
constexpr const char* kAllSettings = R"({"groups":[{"id":1,"certainUnchanged":["settings"]}]})";

// A case writes an analysed and then edited chapter, lets prepare plan the run from the database,
// scripts the answer and runs the phase. It then checks two places that must agree: the stored
// baselines and the PreparedRun, which the phase changes in place. The book is open in the app,
// while the fixture reads and writes it through a connection of its own.
class ImpactPhase : public testing::BookCommandsTest {
 protected:
  std::shared_ptr<testing::ScriptedProvider> provider =
      std::make_shared<testing::ScriptedProvider>();
  std::optional<db::Connection> side_conn;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c) << c.error().debug();
    side_conn.emplace(std::move(*c));
    // The cases count tasks and use chapter ids from 1 up, so any chapters the book came with have
    // to go.
    sql("DELETE FROM chapters");
  }
  void TearDown() override { side_conn.reset(); }
  session::AppState& state() { return app.shell().state<session::AppState>(); }

  // Extra arguments are bound to ?1, ?2 and so on. A failed ASSERT leaves just this helper, so the
  // test body runs on after it.
  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = db::execute(*side_conn, text, args...);
    ASSERT_TRUE(r) << text << ": " << r.error().debug();
  }
  Rows rows(std::string_view text) { return testing::rows_of(*side_conn, text); }

  // On an existing id just the content changes. The analysis rows stay on the old text, which is
  // how a case turns an analysed chapter into an edited one.
  void chapter(std::int64_t id, std::string_view content) {
    sql("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (?1, '第' || ?1 || '章', "
        "?1, ?2, 1) ON CONFLICT(id) DO UPDATE SET content = excluded.content",
        id, content);
  }
  // Every stored result of the chapter taken on its current text.
  void analysed(std::int64_t id, std::string_view stages = "[]") {
    // Settings, structure and arcs each keep their own copy of the text they were read from, and a
    // later edit is judged against those copies. The hash is taken from the stored content, so
    // text and hash start out matching.
    sql("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) SELECT id, ?2, content FROM "
        "chapters WHERE id = ?1",
        id,
        text::text_fingerprint(
            rows("SELECT content FROM chapters WHERE id = " + std::to_string(id))[0]));
    // The structure row holds two baselines, analysis_source for the moods and
    // primary_analysis_source for the primary structure, so that one can move without the other.
    sql("INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
        "primary_analysis_source) SELECT id, content, ?2, content, content FROM chapters WHERE id "
        "= ?1",
        id, stages);
    sql("INSERT INTO ai_chapter_arcs (chapter_id, source_text) SELECT id, content FROM chapters "
        "WHERE id = ?1",
        id);
  }
  // A chapter analysed on kOld and edited to kNew since.
  void edited(std::int64_t id) {
    // The order matters: analysed copies whatever the chapter holds at that moment, so it has to
    // run between the two writes.
    chapter(id, kOld);
    analysed(id);
    chapter(id, kNew);
  }
  // On failure this records the error and returns an empty run, so callers assert the list sizes
  // before they index into them.
  PreparedRun prepare(const ModuleChoice& modules = std::nullopt, AiRunMode mode = AiRunMode::New) {
    auto run = prepare_run_for_selection(*side_conn, mode, std::nullopt, modules);
    EXPECT_TRUE(run) << run.error().debug();
    return run ? std::move(*run) : PreparedRun{};
  }
  RunContext context(const PreparedRun& work) {
    work::BookToken token;
    {
      // The slot is shared with the app, so the token of the open book is copied out under its
      // mutex.
      std::lock_guard lock(state().book_slot.mutex);
      token = state().book_slot.value->token;
    }
    const auto checks = static_cast<std::uint64_t>(work.impact_checks.size());
    // A case may start several runs in a loop, and the job slot has to be free again before the
    // next one can register.
    finish_ai_run(state().running_job, {});  // the case before, if any
    auto registered =
        begin_ai_run(state().running_job, book.string(), RunWork{.impact_checks = checks});
    // There are two layers to check, the result of the call and the registration inside it; the
    // double dereference below needs both.
    EXPECT_TRUE(registered && *registered);
    return new_run_context({&app.shell(), book.string(), token}, state().running_job,
                           state().book_slot, provider, **registered, {"impact", checks});
  }
  // Runs the phase over `work` and gives back the context it left.
  RunContext run_phase(PreparedRun& work) {
    // The provider must be scripted before this call. The caller's work is edited by the phase, so
    // anything to be compared with the plan has to be saved first.
    RunContext ctx = context(work);
    run_impact_phase(ctx, work);
    return ctx;
  }
  // Each row reads chapter from, chapter to, status, result text and cost, as in "1|1|done|...|0".
  Rows jobs() {
    return rows(
        "SELECT chapter_from, chapter_to, status, result_json, cost_fen FROM ai_jobs "
        "ORDER BY id");
  }
  static bool has_task(const PreparedRun& run, std::int64_t id) {
    for (const auto& t : run.extraction_tasks)
      if (t.chapter.chapter_id == id) return true;
    return false;
  }
  // Counts the pieces of one chapter over all batches, since a batch can hold pieces of several
  // chapters.
  static std::size_t pieces_of(const PreparedRun& run, std::int64_t id) {
    std::size_t n = 0;
    for (const auto& batch : run.batches)
      for (const auto& p : batch) n += p.chapter_id == id ? 1 : 0;
    return n;
  }
  // A pending candidate with one source span of chapter 1.
  void candidate_source(std::int64_t start, std::int64_t end) {
    // The ids are fixed, so a case can call this once. Start and end are byte offsets into the
    // analysed text, with the end exclusive.
    sql("INSERT INTO ai_candidates (id, type, name, fields) VALUES (4, 'place', '山门', '[]')");
    sql("INSERT INTO ai_candidate_sources (id, candidate_id, chapter_id, source_start, "
        "source_end, payload) VALUES (1, 4, 1, ?1, ?2, ?3)",
        start, end,
        std::string_view(R"({"name":"山门","kind":"place","aliases":[],"brief":"",)"
                         R"("fields":[],"links":[],"parent":""})"));
  }
};

// In arcs mode the check asks about one part, and the prompt must not mention parts that the group
// does not contain.
TEST_F(ImpactPhase, AnArcsOnlyCheckSendsOnlyTheArcsSentence) {
  edited(1);
  PreparedRun work = prepare(std::nullopt, AiRunMode::Arcs);
  ASSERT_EQ(work.impact_checks.size(), 1u);
  // A copy, because the phase works on the list this came from and the request is compared
  // afterwards.
  const ImpactItem check = work.impact_checks[0];
  ASSERT_EQ(check.group_parts, (std::vector<std::vector<AnalysisPart>>{{AnalysisPart::Arcs}}));
  provider->text = R"({"groups":[{"id":1,"certainUnchanged":[]}]})";
  const RunContext ctx = run_phase(work);

  const auto sent = provider->requests();
  ASSERT_EQ(sent.size(), 1u);
  // The length is 519 bytes in all; a sentence about any further part would make it longer.
  EXPECT_EQ(sent[0].system.size(), 151u + 61u + 307u);
  EXPECT_EQ(sent[0].system, impact_prompt(check.group_parts));
  EXPECT_NE(sent[0].system.find("篇章(arcs)"), std::string::npos);
  EXPECT_EQ(sent[0].system.find("设定(settings)"), std::string::npos);
  EXPECT_EQ(sent[0].user, check.request);
  EXPECT_EQ(sent[0].max_tokens, 512u);
  EXPECT_FALSE(sent[0].temperature);
  EXPECT_EQ(context_progress(ctx), (RunProgress{"impact", ctx.run_id, 1, 1, 0}));
  // The progress in the shared job slot has to match the context, not just the context's own
  // counters.
  EXPECT_EQ(state().running_job.value.current->progress, context_progress(ctx));
}

// An answer is accepted as a whole or refused as a whole. An empty list of groups is valid and
// simply certifies nothing, so it is booked as done, yet like the refused ones it carries nothing.
TEST_F(ImpactPhase, OnlyAnswersThatFitTheGroupsAreBookedDone) {
  edited(1);
  struct Case {
    const char* what;
    AiRunMode mode;
    std::string answer;
    bool truncated;
    const char* status;
  };
  // The arcs row reuses an answer that would be valid in a new run: "settings" is a known part but
  // was not asked about there. The truncated row does the same with the cut-off flag, so the flag
  // is the sole reason for the refusal.
  const Case cases[] = {
      {"an id past the one group", AiRunMode::New,
       R"({"groups":[{"id":2,"certainUnchanged":["moods"]}]})", false, "failed"},
      {"no decision at all", AiRunMode::New, R"({"groups":[]})", false, "done"},
      {"the same id twice, both empty", AiRunMode::New,
       R"({"groups":[{"id":1,"certainUnchanged":[]},{"id":1,"certainUnchanged":[]}]})", false,
       "failed"},
      {"a part the group did not ask about", AiRunMode::Arcs,
       R"({"groups":[{"id":1,"certainUnchanged":["settings"]}]})", false, "failed"},
      {"a valid answer cut off at the limit", AiRunMode::New, kAllSettings, true, "failed"},
      {"prose", AiRunMode::New, "都没有变化", false, "failed"},
  };
  for (const Case& c : cases) {
    sql("DELETE FROM ai_jobs");
    // The run can be planned afresh for each case because no case moves the baseline, so the same
    // edit is found again.
    PreparedRun work = prepare(std::nullopt, c.mode);
    ASSERT_EQ(work.impact_checks.size(), 1u) << c.what;
    const std::size_t tasks = work.extraction_tasks.size();
    const std::size_t arc_tasks = work.arc_tasks.size();
    const std::size_t pieces = pieces_of(work, 1);
    // The usage given here is what puts 1 in the cost column; a refused answer is charged like an
    // accepted one.
    provider->queue_text(c.answer, c.truncated, {0, 1000, 50});
    const RunContext ctx = run_phase(work);
    // The result column holds a fixed label instead of the model's words, so the status is what
    // separates the cases.
    EXPECT_EQ(jobs(), (Rows{std::string("1|1|") + c.status + "|正文改动影响判断|1"})) << c.what;
    // Nothing was carried: the later phases read the chapter as planned.
    EXPECT_EQ(work.extraction_tasks.size(), tasks) << c.what;
    EXPECT_EQ(work.arc_tasks.size(), arc_tasks) << c.what;
    EXPECT_EQ(pieces_of(work, 1), pieces) << c.what;
    // A refused answer completes its check and is not counted as a failure; the chapter just stays
    // to be analysed.
    EXPECT_EQ(ctx.done, 1u) << c.what;
    EXPECT_EQ(ctx.failed, 0u) << c.what;
    EXPECT_FALSE(ctx.cancel.raised()) << c.what;
  }
  // One look at the end covers all the cases, as a baseline moved by any of them would still show
  // here.
  EXPECT_EQ(rows("SELECT source_text FROM ai_chapters"), (Rows{kOld}));
}

// Settings that are certified unchanged have three effects: the stored offsets shift to the new
// text, the baseline becomes that text, and the chapter's extraction work leaves the plan. Chapter
// 2 shows that other work is untouched.
TEST_F(ImpactPhase, CarriedSettingsLeaveTheRunAndMoveTheBaseline) {
  edited(1);
  chapter(2, "另一章的新正文。");  // never analysed: stays in the run
  candidate_source(16, 31);        // 山门很高。 on the unchanged line
  sql("INSERT INTO ai_observations (id, name, kind, field, value, chapter_id, quote, "
      "source_start) VALUES (1, '山门', 'place', '高度', '很高', 1, '山门很高。', 16)");
  PreparedRun work = prepare();
  ASSERT_EQ(work.impact_checks.size(), 1u);
  // The chapter must be in the plan beforehand, or its absence after the phase would prove
  // nothing.
  ASSERT_TRUE(has_task(work, 1));
  ASSERT_GT(pieces_of(work, 1), 0u);
  provider->text = kAllSettings;
  const RunContext ctx = run_phase(work);

  EXPECT_EQ(jobs(), (Rows{"1|1|done|正文改动影响判断|0"}));
  EXPECT_FALSE(ctx.error);
  EXPECT_FALSE(has_task(work, 1));
  EXPECT_EQ(pieces_of(work, 1), 0u);
  EXPECT_TRUE(has_task(work, 2));
  EXPECT_GT(pieces_of(work, 2), 0u);
  // Taking out the pieces of chapter 1 must not leave an empty batch behind for the extraction.
  for (const auto& batch : work.batches) EXPECT_FALSE(batch.empty());
  // Text and hash have to move together, since both describe the version that was analysed.
  EXPECT_EQ(rows("SELECT source_text, text_hash FROM ai_chapters WHERE chapter_id = 1"),
            (Rows{std::string(kNew) + "|" + text::text_fingerprint(kNew)}));
  // The edit adds 6 bytes before the span, so 16 and 31 become 22 and 37.
  EXPECT_EQ(rows("SELECT source_start, source_end FROM ai_candidate_sources"), (Rows{"22|37"}));
  EXPECT_EQ(rows("SELECT source_start FROM ai_observations"), (Rows{"22"}));
  // Only the settings were certified: the arcs still judge the chapter.
  ASSERT_EQ(work.arc_tasks.size(), 1u);
  EXPECT_TRUE(work.arc_tasks[0].excerpts.contains(1));

  // A later run has nothing left to read of the chapter's cards.
  const PreparedRun later = prepare(ModuleChoice{{AiModule::Settings}});
  // The new plan is made from the database alone, so this shows that the carry was stored and not
  // merely taken out of the list in memory.
  EXPECT_FALSE(has_task(later, 1));
  EXPECT_TRUE(has_task(later, 2));
}

// The candidate's span lies in the changed line and has no exact place in the new text. The
// observation at byte 16 could be moved by itself, but the settings of a chapter are carried all
// together or not at all.
TEST_F(ImpactPhase, ASpanThatCannotBeCarriedLeavesEverythingAsItWas) {
  edited(1);
  candidate_source(0, 15);  // the edited line itself
  sql("INSERT INTO ai_observations (id, name, kind, field, value, chapter_id, quote, "
      "source_start) VALUES (1, '山门', 'place', '高度', '很高', 1, '山门很高。', 16)");
  PreparedRun work = prepare();
  ASSERT_EQ(work.impact_checks.size(), 1u);
  const std::size_t pieces = pieces_of(work, 1);
  // Packs baseline, spans, observation offsets and candidate count into one row, so that a single
  // comparison catches a partial change in any of them.
  const Rows before = rows(
      "SELECT (SELECT group_concat(chapter_id || '|' || source_text || '|' || text_hash) FROM "
      "ai_chapters), (SELECT group_concat(source_start || '-' || source_end) FROM "
      "ai_candidate_sources), (SELECT group_concat(source_start) FROM ai_observations), (SELECT "
      "count(*) FROM ai_candidates)");
  provider->text = kAllSettings;
  const RunContext ctx = run_phase(work);

  // The answer was valid; the refused carry is no error of the run.
  EXPECT_EQ(jobs(), (Rows{"1|1|done|正文改动影响判断|0"}));
  EXPECT_FALSE(ctx.error);
  EXPECT_FALSE(ctx.cancel.raised());
  // The chapter stays in the run, so its settings are read again from the new text.
  EXPECT_TRUE(has_task(work, 1));
  EXPECT_EQ(pieces_of(work, 1), pieces);
  EXPECT_EQ(rows("SELECT (SELECT group_concat(chapter_id || '|' || source_text || '|' || "
                 "text_hash) FROM ai_chapters), (SELECT group_concat(source_start || '-' || "
                 "source_end) FROM ai_candidate_sources), (SELECT group_concat(source_start) FROM "
                 "ai_observations), (SELECT count(*) FROM ai_candidates)"),
            before);
}

TEST_F(ImpactPhase, CarriedArcsFollowPendingProposalsAndDropTheEmptiedTask) {
  edited(1);
  // The first proposal was made from the text of the last analysis, the second from some earlier
  // text.
  sql("INSERT INTO arc_proposals (chapter_id, from_arc, top_title, sub_title, source_text) "
      "VALUES (1, NULL, '山门篇', '', ?1), (1, NULL, '旧篇', '', '更早的正文。')",
      std::string_view(kOld));
  PreparedRun work = prepare(std::nullopt, AiRunMode::Arcs);
  ASSERT_EQ(work.impact_checks.size(), 1u);
  ASSERT_EQ(work.arc_tasks.size(), 1u);
  // Chapter 1 is the sole excerpt of the task, so carrying it empties the task and the task itself
  // has to go.
  ASSERT_EQ(work.arc_tasks[0].excerpts.size(), 1u);
  provider->text = R"({"groups":[{"id":1,"certainUnchanged":["arcs"]}]})";
  const RunContext ctx = run_phase(work);

  EXPECT_EQ(jobs(), (Rows{"1|1|done|正文改动影响判断|0"}));
  EXPECT_FALSE(ctx.error);
  EXPECT_TRUE(work.arc_tasks.empty());
  EXPECT_EQ(rows("SELECT source_text FROM ai_chapter_arcs WHERE chapter_id = 1"), (Rows{kNew}));
  // Only the proposal made from the last analysed text follows the chapter.
  EXPECT_EQ(rows("SELECT top_title, source_text FROM arc_proposals ORDER BY id"),
            (Rows{std::string("山门篇|") + kNew, "旧篇|更早的正文。"}));
  // The moved baseline now equals the chapter, so planning again finds no arcs to judge.
  EXPECT_TRUE(prepare(std::nullopt, AiRunMode::Arcs).arc_tasks.empty());
}

// Unlike a span that cannot be carried, a failing database is an error of the run: it is cancelled
// and the message is kept.
TEST_F(ImpactPhase, ADatabaseFailureWhileCarryingStopsTheRunAndRollsThePartBack) {
  edited(1);
  sql("INSERT INTO arc_proposals (chapter_id, from_arc, top_title, sub_title, source_text) "
      "VALUES (1, NULL, '山门篇', '', ?1)",
      std::string_view(kOld));
  // The trigger makes the update of the arcs baseline fail with a text of its own, which is looked
  // for in the run's error below.
  sql("CREATE TRIGGER arcs_refused BEFORE UPDATE ON ai_chapter_arcs BEGIN SELECT RAISE(ABORT, "
      "'磁盘坏了'); END");
  PreparedRun work = prepare(std::nullopt, AiRunMode::Arcs);
  ASSERT_EQ(work.arc_tasks.size(), 1u);
  provider->text = R"({"groups":[{"id":1,"certainUnchanged":["arcs"]}]})";
  const RunContext ctx = run_phase(work);

  // The answer was valid, so the step still counts as done.
  EXPECT_EQ(jobs(), (Rows{"1|1|done|正文改动影响判断|0"}));
  EXPECT_TRUE(ctx.cancel.raised());
  ASSERT_TRUE(ctx.error);
  EXPECT_NE(ctx.error->find("磁盘坏了"), std::string::npos) << *ctx.error;
  // The plan in memory must match what is stored, so the chapter keeps its place in the arcs task
  // when the carry fails.
  ASSERT_EQ(work.arc_tasks.size(), 1u);
  EXPECT_TRUE(work.arc_tasks[0].excerpts.contains(1));
  // The proposal still points to the old text, so it never moves without its baseline.
  EXPECT_EQ(rows("SELECT source_text FROM arc_proposals"), (Rows{kOld}));
  EXPECT_EQ(rows("SELECT source_text FROM ai_chapter_arcs"), (Rows{kOld}));
}

// Primary structure and moods are asked about in one group but certified separately. When just the
// primary part is carried, the task is not dropped but rebuilt for the moods alone.
TEST_F(ImpactPhase, ACarriedPrimaryStructureLeavesOnlyTheMoodsToDo) {
  using structure::stage_testing::span;
  using structure::stage_testing::stage;
  const auto tension = structure::ReaderMood::Tension;
  // Stage positions count characters, not bytes: the first line with its newline is 0 to 4 and the
  // second is 4 to 7. The edit adds one character inside the second stage.
  const std::vector<structure::ChapterStage> stages{
      stage("开端", 0, 4, {span(0, 4, tension, 2, std::nullopt, 1)}),
      stage("收束", 4, 7, {span(4, 7, tension, 2, std::nullopt, 1)})};
  chapter(1, "甲乙。\n丙丁。");
  analysed(1, structure::serialize_chapter_stages(stages).value());
  chapter(1, "甲乙。\n丙丁戊。");
  PreparedRun work = prepare(ModuleChoice{{AiModule::Primary, AiModule::Moods}});
  ASSERT_EQ(work.impact_checks.size(), 1u);
  ASSERT_EQ(work.impact_checks[0].group_parts,
            (std::vector<std::vector<AnalysisPart>>{{AnalysisPart::Primary, AnalysisPart::Moods}}));
  ASSERT_EQ(work.structure_tasks.size(), 1u);
  // Both halves are due before the phase, so the cleared primary flag below is the work of the
  // carry.
  ASSERT_TRUE(work.structure_tasks[0].primary && work.structure_tasks[0].mood);
  provider->text = R"({"groups":[{"id":1,"certainUnchanged":["primary"]}]})";
  const RunContext ctx = run_phase(work);

  EXPECT_EQ(jobs(), (Rows{"1|1|done|正文改动影响判断|0"}));
  EXPECT_FALSE(ctx.error);
  ASSERT_EQ(work.structure_tasks.size(), 1u);
  const StructureTask& rebuilt = work.structure_tasks[0];
  EXPECT_FALSE(rebuilt.primary);
  ASSERT_TRUE(rebuilt.mood);
  // The mood step works on stages over a text, so the rebuilt task needs the new content together
  // with the stages that were carried onto it.
  EXPECT_EQ(rebuilt.content, "甲乙。\n丙丁戊。");
  ASSERT_EQ(rebuilt.stages.size(), 2u);
  EXPECT_EQ(rebuilt.stages[1].title, "收束");
  // The two baselines now differ: the primary one is on the new text, the mood one still on the
  // old.
  EXPECT_EQ(rows("SELECT primary_analysis_source, analysis_source FROM ai_chapter_structures"),
            (Rows{"甲乙。\n丙丁戊。|甲乙。\n丙丁。"}));

  // Certifying the moods as well leaves nothing for the structure phase.
  sql("DELETE FROM ai_chapter_structures");
  // Writes the row anew with both baselines on the old text, since the first half of the test has
  // moved one of them.
  sql("INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
      "primary_analysis_source) VALUES (1, ?1, ?2, ?1, ?1)",
      std::string_view("甲乙。\n丙丁。"), structure::serialize_chapter_stages(stages).value());
  PreparedRun both = prepare(ModuleChoice{{AiModule::Primary, AiModule::Moods}});
  ASSERT_EQ(both.structure_tasks.size(), 1u);
  // The parts are listed in the reverse of the order they were asked in, and the answer is still
  // valid.
  provider->text = R"({"groups":[{"id":1,"certainUnchanged":["moods","primary"]}]})";
  run_phase(both);
  EXPECT_TRUE(both.structure_tasks.empty());
  EXPECT_EQ(rows("SELECT primary_analysis_source, analysis_source FROM ai_chapter_structures"),
            (Rows{"甲乙。\n丙丁戊。|甲乙。\n丙丁戊。"}));
}

TEST_F(ImpactPhase, AChapterEditedAgainSendsAndBooksNothing) {
  edited(1);
  PreparedRun work = prepare();
  ASSERT_EQ(work.impact_checks.size(), 1u);
  // This edit comes after the plan was made, so the request in the check describes a text that the
  // chapter no longer has.
  chapter(1, "林默转身离开。\n山门很高。");
  const RunContext ctx = run_phase(work);
  EXPECT_EQ(provider->calls.load(), 0);
  EXPECT_TRUE(jobs().empty());
  // The skipped check still counts as done, so progress can reach its total without a call or a
  // job record.
  EXPECT_EQ(ctx.done, 1u);
  EXPECT_EQ(ctx.failed, 0u);
  EXPECT_TRUE(has_task(work, 1));
}

// A network or server failure costs just this one check and the run goes on; a rejected key would
// fail each later call too, so it ends the run. The chapter remains in the plan in all three
// cases.
TEST_F(ImpactPhase, AModelFailureIsBookedAndOnlyAStoppingOneEndsTheRun) {
  edited(1);
  struct Case {
    LlmError failure;
    bool stops;
  };
  for (const Case& c : {Case{LlmError::network("断了"), false}, Case{LlmError::server(503), false},
                        Case{LlmError::bad_key(), true}}) {
    sql("DELETE FROM ai_jobs");
    PreparedRun work = prepare();
    ASSERT_EQ(work.impact_checks.size(), 1u);
    provider->queue_failure(c.failure);
    const RunContext ctx = run_phase(work);
    const std::string what = llm::describe_llm_error(c.failure, "DeepSeek");
    // A failed call is booked with a different label from an answer that came back, and at no
    // cost.
    EXPECT_EQ(jobs(), (Rows{"1|1|failed|正文改动影响未能判断，继续待办|0"})) << what;
    EXPECT_EQ(ctx.cancel.raised(), c.stops) << what;
    // The message is set just for the failure that stops the run; the other two leave the error
    // empty.
    EXPECT_EQ(ctx.error, c.stops ? std::optional<std::string>(what) : std::nullopt);
    EXPECT_EQ(ctx.done, 1u) << what;
    EXPECT_TRUE(has_task(work, 1)) << what;
  }
}

TEST_F(ImpactPhase, ACancelDuringACallKeepsItsRecordAndDropsTheRest) {
  edited(1);
  edited(2);
  PreparedRun work = prepare();
  ASSERT_EQ(work.impact_checks.size(), 2u);
  // The context is built by hand here, not through run_phase, because the callback needs its
  // cancel flag before the phase starts.
  RunContext ctx = context(work);
  // A copy of the flag shares its state with the original, so raising the copy inside the call
  // cancels the run.
  const runtime::CancelFlag flag = ctx.cancel;
  provider->on_call = [flag] { flag.raise(); };
  provider->text = kAllSettings;
  run_impact_phase(ctx, work);

  // Two checks were planned. The first is out when the cancel comes, and the second is not sent.
  EXPECT_EQ(provider->calls.load(), 1);
  // The answer came back valid, but a cancelled run carries nothing.
  EXPECT_EQ(jobs(), (Rows{"1|1|done|正文改动影响判断|0"}));
  EXPECT_TRUE(has_task(work, 1));
  EXPECT_EQ(rows("SELECT source_text FROM ai_chapters ORDER BY chapter_id"), (Rows{kOld, kOld}));
  // The answered check counts, which leaves progress at 1 of 2, and a cancel by itself is no
  // error.
  EXPECT_EQ(context_progress(ctx), (RunProgress{"impact", ctx.run_id, 1, 2, 0}));
  EXPECT_FALSE(ctx.error);
}

}  // namespace
}  // namespace quillstead::ai::run
