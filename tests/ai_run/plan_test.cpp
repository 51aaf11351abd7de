// The run plan: characters sent, counted once per chapter; costs; reasons
// and the target chapters on a real book; the answer's shape.
#include "ai_run/plan.h"

#include <gtest/gtest.h>

#include "run_book.h"

namespace quillstead::ai::run {
namespace {

using Ids = std::vector<std::int64_t>;

// Fills in just the chapter id and the whole text; the remaining fields keep their defaults.
ExtractionTask task(std::int64_t id, std::string text) {
  ExtractionTask t;
  t.chapter.chapter_id = id;
  t.chapter.text = std::move(text);
  return t;
}

// from and to are byte offsets, half open as in [from, to), while substr takes a length, hence the
// subtraction. Chinese characters here take 3 bytes each, so offsets must fall on character
// borders or the piece holds broken UTF-8.
ExtractionPiece piece(const std::string& whole, std::int64_t id, std::size_t from, std::size_t to) {
  ExtractionPiece p;
  p.chapter_id = id;
  p.start = static_cast<std::int64_t>(from);
  p.text = whole.substr(from, to - from);
  return p;
}

TEST(SentChars, OverlappingAndTouchingRangesCountOnce) {
  // In bytes: 甲乙丙 is [0, 9), the space 9, 丁戊 [10, 16), the line feed 16 and 己庚辛 [17, 26). The
  // three pieces together cover [0, 23), which holds seven visible characters; 辛 at [23, 26) is
  // never sent. The second chapter gives [0, 6), two characters.
  const std::string one =
      "甲乙丙 丁戊\n己庚辛";  // 3-byte characters; the space and line feed never count
  const std::string two = "子丑寅卯";
  PreparedRun run;
  run.extraction_tasks = {task(1, one), task(2, two)};
  // [0, 9) and [6, 16) overlap; [16, 23) touches the end of the second.
  run.batches = {
      {piece(one, 1, 0, 9), piece(one, 1, 6, 16)}, {piece(one, 1, 16, 23)}, {piece(two, 2, 0, 6)}};
  EXPECT_EQ(sent_visible_chars(run), 7 + 2);

  // An arc excerpt quoting what the extraction already sends adds nothing;
  // one quoting the rest of the second chapter adds its two characters.
  ArcTask arcs;
  arcs.excerpts.emplace(1, arcs::stage::ArcExcerpt{std::nullopt, one, "x", 0, {{{3}, {12}}}});
  // Bytes [3, 12) are 丑寅卯. 丑 already went out in the piece [0, 6), so 寅 and 卯 are new and the
  // total rises from 9 to 11. The same numbers in the first chapter fall inside its [0, 23).
  arcs.excerpts.emplace(2, arcs::stage::ArcExcerpt{std::nullopt, two, "x", 0, {{{3}, {12}}}});
  run.arc_tasks.push_back(arcs);
  EXPECT_EQ(sent_visible_chars(run), 7 + 4);

  // Merging must not bridge a hole: [0, 3) and [6, 9) send 甲 and 丙, and 乙 between them stays
  // uncounted.
  PreparedRun gap;
  gap.extraction_tasks = {task(1, one)};
  gap.batches = {{piece(one, 1, 0, 3), piece(one, 1, 6, 9)}};
  EXPECT_EQ(sent_visible_chars(gap), 2);
}

TEST(Costs, ByProvider) {
  // The price is linear in characters: 10 / 25000 gives 0.0004 fen each for DeepSeek, and 33.75 /
  // 25000 gives 0.00135 for OpenAI. A single character is charged its exact fraction, not rounded
  // up.
  EXPECT_DOUBLE_EQ(min_fen_for(25000, llm::Service::DeepSeek), 10.0);
  EXPECT_DOUBLE_EQ(min_fen_for(25000, llm::Service::OpenAi), 33.75);
  EXPECT_DOUBLE_EQ(min_fen_for(1, llm::Service::DeepSeek), 0.0004);

  const std::string text(std::size_t{25000}, 'a');
  PreparedRun run;
  run.extraction_tasks = {task(1, text)};
  // Two pieces in one batch make one chunk, since chunks follow the batches and not the pieces.
  // Their 10000 and 15000 characters add up to the 25000 that is priced.
  run.batches = {{piece(text, 1, 0, 10000), piece(text, 1, 10000, 25000)}};
  run.estimated_chars = 25000;
  const AiEstimate e = summarise_run(run, llm::Service::OpenAi);
  EXPECT_EQ(e.provider, "OpenAI");
  EXPECT_EQ(e.chunks, 1u);
  EXPECT_EQ(e.chars, 25000u);
  EXPECT_EQ(e.estimated_chars, 25000);
  EXPECT_DOUBLE_EQ(e.min_fen, 33.75);
  // The upper bound is twice the lower one: 2 * 33.75.
  EXPECT_DOUBLE_EQ(e.max_fen, 67.5);
  EXPECT_TRUE(e.requires_network);
}

class Plan : public RunBook {
 protected:
  // A refused plan records a failure with its error and yields an empty estimate, so the caller's
  // own expectations still run. EXPECT is needed because the ASSERT macros return without a value,
  // which a function returning AiEstimate can't do.
  AiEstimate plan(const std::optional<Ids>& ids = std::nullopt,
                  const ModuleChoice& modules = std::nullopt, AiRunMode mode = AiRunMode::New) {
    auto got = plan_ai_run(llm::Service::DeepSeek, conn, mode, ids, modules);
    EXPECT_TRUE(got) << got.error().debug();
    return got ? std::move(*got) : AiEstimate{};
  }
  // Writes the status column directly, after whatever the other helpers stored. The value is
  // pasted into the SQL, so it must not contain a quote.
  void status(std::int64_t id, const std::string& s) {
    run("UPDATE chapters SET change_status = '" + s + "' WHERE id = " + std::to_string(id));
  }
};

// A module list that is present but empty selects nothing, unlike std::nullopt, which leaves the
// choice open. The text comparison also fixes the key order, 0.0 for the costs, and null for a
// missing foreshadow part.
TEST_F(Plan, EmptyPlanAnswersZeros) {
  chapter(1, "林默。");
  const AiEstimate e = plan(std::nullopt, ModuleChoice{std::vector<AiModule>{}});
  EXPECT_EQ(json::compact_text(estimate_json(e)),
            R"({"provider":"DeepSeek","chapters":0,"chars":0,"chunks":0,"minFen":0.0,)"
            R"("maxFen":0.0,"estimatedChars":0,"requiresNetwork":false,"structures":0,)"
            R"("primaryStructures":0,"moods":0,"moodRefreshChapters":0,"arcChapters":0,)"
            R"("impactChecks":0,"checks":0,"arcs":false,"targetChapters":[],"foreshadow":null})");
}

TEST(PlanForeshadowPart, AddsTheBoundsKeepsTheLargerCountAndWritesItsKeysInOrder) {
  AiEstimate e;
  e.min_fen = 1;
  e.max_fen = 2;
  e.estimated_chars = 30;
  // The costs are added, 1 + 0.5 and 2 + 4.25, while estimatedChars stays at the larger of 30 and
  // 12. The part's 12 characters turn requiresNetwork on but don't enter the outer chars.
  add_foreshadow_part(e, ForeshadowEstimate{"DeepSeek", 12, 0.5, 4.25, "1f", {3, 4}, "甲", "乙"});
  EXPECT_EQ(json::compact_text(estimate_json(e)),
            R"({"provider":"","chapters":0,"chars":0,"chunks":0,"minFen":1.5,)"
            R"("maxFen":6.25,"estimatedChars":30,"requiresNetwork":true,"structures":0,)"
            R"("primaryStructures":0,"moods":0,"moodRefreshChapters":0,"arcChapters":0,)"
            R"("impactChecks":0,"checks":0,"arcs":false,"targetChapters":[],)"
            R"("foreshadow":{"provider":"DeepSeek","chars":12,"minFen":0.5,"maxFen":4.25,)"
            R"("fingerprint":"1f","chapterIds":[3,4],"firstTitle":"甲","lastTitle":"乙"}})");
  // A scan without text asks for no network and the larger count wins.
  AiEstimate quiet;
  quiet.estimated_chars = 3;
  add_foreshadow_part(quiet, ForeshadowEstimate{"DeepSeek", 0, 0, 0, "", {}, "", ""});
  EXPECT_FALSE(quiet.requires_network);
  EXPECT_EQ(quiet.estimated_chars, 3);
  AiEstimate longer;
  longer.estimated_chars = 3;
  // The larger count replaces the smaller and is not added to it: 40, not 43.
  add_foreshadow_part(longer, ForeshadowEstimate{"DeepSeek", 40, 0, 0, "", {}, "", ""});
  EXPECT_EQ(longer.estimated_chars, 40);
}

TEST(PlanForeshadowPart, RunOptionsTellModesBooksAndModulesApart) {
  using Modules = std::vector<AiModule>;
  const auto base = scan_run_options(AiRunMode::New, true, std::nullopt);
  EXPECT_EQ(base, scan_run_options(AiRunMode::New, true, std::nullopt));
  // Each of the first four differs from the base in a single argument. The last names four modules
  // and must still differ from a call that leaves the choice out.
  for (const auto& other : {scan_run_options(AiRunMode::Arcs, true, std::nullopt),
                            scan_run_options(AiRunMode::Full, true, std::nullopt),
                            scan_run_options(AiRunMode::New, false, std::nullopt),
                            scan_run_options(AiRunMode::New, true, Modules{}),
                            scan_run_options(AiRunMode::New, true,
                                             Modules{AiModule::Settings, AiModule::Arcs,
                                                     AiModule::Primary, AiModule::Moods})})
    EXPECT_NE(other, base);
  EXPECT_NE(scan_run_options(AiRunMode::New, true, Modules{AiModule::Arcs}),
            scan_run_options(AiRunMode::New, true, Modules{AiModule::Moods}));
}

TEST_F(Plan, CountsImpactChecks) {
  chapter(1, "林默收剑。");
  // The analysis has to be stored before the text is written again; the edit made afterwards is
  // what there is to ask about. Chapter 3 has no stored result, so it adds nothing to the count.
  analysed(1);
  chapter(1, "林默拔剑。");
  chapter(2, "甲乙。");
  analysed(2);
  chapter(2, "甲丙。");
  chapter(3, "新写的一章。");
  const AiEstimate e = plan();
  EXPECT_EQ(e.impact_checks, 2u);
  EXPECT_NE(json::compact_text(estimate_json(e)).find(R"("impactChecks":2)"), std::string::npos);
  EXPECT_EQ(plan(Ids{3}).impact_checks, 0u);
}

TEST_F(Plan, ReasonsFollowTheChangeStatus) {
  run("INSERT INTO volumes (id, title, sort) VALUES (50, '卷一', 1)");
  chapter(1, "新写的一章。");        // never analysed
  chapter(2, "读过的一章。", "50");  // clean, read again for a new category
  analysed(2);
  status(2, "clean");
  chapter(3, "只缺结构。", "50");  // clean, only its structure is due
  // The 1 is the number of categories already covered, so the category added below doesn't cause
  // this chapter to be read again.
  baseline(3, "只缺结构。", 1);
  status(3, "clean");
  chapter(4, "林默十八岁。");  // only a detected change to check, though marked new
  analysed(4);
  status(4, "new");
  const std::int64_t lin = card("person", "林默");
  run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id, "
      "verify_retry) VALUES (" +
      std::to_string(lin) + ", '林默', 'person', '年龄', '十七岁', '十八岁', 4, 1)");
  // Raises the stored count to cover the new category, which leaves the detected change as the one
  // reason for chapter 4. Chapter 2 keeps the lower count and becomes "reanalyze".
  run("UPDATE ai_chapters SET custom_entity_type_count = 1 WHERE chapter_id = 4");
  category("门派");
  // With the mark gone, the change row inserted by hand counts as up to date.
  run("DELETE FROM meta WHERE key = 'ai_changes_dirty'");

  const AiEstimate e = plan();
  std::vector<std::pair<std::int64_t, std::string>> got;
  for (const auto& t : e.target_chapters)
    got.emplace_back(t.id, std::string(target_reason_text(t.reason)));
  // Chapters of volumes first, then those without one.
  EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, std::string>>{
                     {2, "reanalyze"}, {3, "structure"}, {1, "new"}, {4, "check"}}));
  EXPECT_EQ(e.checks, 1u);
  EXPECT_EQ(e.target_chapters[0].title, "第2章");
  EXPECT_TRUE(e.requires_network);
  EXPECT_GT(e.estimated_chars, 0);
  EXPECT_DOUBLE_EQ(e.max_fen, 2 * e.min_fen);
}

TEST_F(Plan, TargetsDropWhatIsNotALiveMainChapter) {
  chapter(1, "一。");
  chapter(2, "二。");
  run("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 2");
  chapter(3, "三。", "NULL", 2);
  // Chapter 2 is deleted, 3 isn't the main draft and 99 doesn't exist. Chapter 1 goes in as
  // Structure and comes back as New, so the reasons passed in are provisional.
  auto got = target_chapters(conn, {{3, TargetReason::Arcs},
                                    {2, TargetReason::Check},
                                    {99, TargetReason::Check},
                                    {1, TargetReason::Structure}});
  ASSERT_TRUE(got) << got.error().debug();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0], (TargetChapter{1, "第1章", TargetReason::New}));

  // An empty list must answer without preparing any statement, which the connection's counter
  // shows.
  const auto before = conn.prepare_count();
  auto none = target_chapters(conn, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(conn.prepare_count(), before);
}

TEST_F(Plan, ProvisionalReasonsListEachChapterOnce) {
  PreparedRun run;
  run.extraction_tasks = {task(1, "甲")};
  StructureTask refresh;
  refresh.chapter_id = 2;
  refresh.mood.emplace();
  // The refresh mark makes the chapter Reanalyze; a task with just its primary part, like chapter
  // 3, is Structure.
  refresh.mood->material.refresh_marked = true;
  StructureTask plain;
  plain.chapter_id = 1;  // already listed
  StructureTask only;
  only.chapter_id = 3;
  only.primary.emplace();
  run.structure_tasks = {refresh, plain, only};
  ArcTask arcs;
  arcs.excerpts.emplace(4, arcs::stage::ArcExcerpt{});
  arcs.excerpts.emplace(3, arcs::stage::ArcExcerpt{});
  run.arc_tasks = {arcs};
  // The first source to list a chapter decides its reason: chapter 3 keeps Structure although it
  // has an excerpt, and chapter 4 keeps Arcs although it has a check.
  run.check_ids = {5, 5, 4};
  EXPECT_EQ(provisional_reasons(run),
            (std::vector<std::pair<std::int64_t, TargetReason>>{{1, TargetReason::Reanalyze},
                                                                {2, TargetReason::Reanalyze},
                                                                {3, TargetReason::Structure},
                                                                {4, TargetReason::Arcs},
                                                                {5, TargetReason::Check}}));
  const AiEstimate e = summarise_run(run, llm::Service::DeepSeek);
  // These counts aren't made unique by chapter. The three structure tasks include one with neither
  // mood nor primary, and the checks 5, 5, 4 count as three.
  EXPECT_EQ(e.structures, 3u);
  EXPECT_EQ(e.primary_structures, 1u);
  EXPECT_EQ(e.moods, 1u);
  EXPECT_EQ(e.mood_refresh_chapters, 1u);
  EXPECT_EQ(e.arc_chapters, 2u);
  EXPECT_EQ(e.checks, 3u);
  EXPECT_TRUE(e.arcs);
}

TEST_F(Plan, RefusalsOfPreparationPassThrough) {
  // An empty selection is present and therefore refused; it doesn't fall back to the whole book as
  // std::nullopt would.
  auto empty = plan_ai_run(llm::Service::DeepSeek, conn, AiRunMode::New, Ids{}, std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().data(), "请至少选择一章");
  auto gone = plan_ai_run(llm::Service::DeepSeek, conn, AiRunMode::New, Ids{42}, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().data(), "选中的章节已不存在，请重新选择");
}

}  // namespace
}  // namespace quillstead::ai::run
