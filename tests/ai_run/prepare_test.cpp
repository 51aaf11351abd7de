// Run preparation on small real books: which chapters the extraction reads
// again and in which pieces, the other tasks, and the refusals.
#include "ai_run/prepare.h"

#include <gtest/gtest.h>

#include "run_book.h"
#include "structure/stage_builders.h"

namespace quillstead::ai::run {
namespace {

using Ids = std::vector<std::int64_t>;

class Prepare : public RunBook {};

TEST_F(Prepare, NewModifiedAndCleanChapters) {
  chapter(1, "林默走进山门。");                            // never analysed
  chapter(2, "第一行。\n第二行。\n林默拔剑。\n第四行。");  // one line edited since
  // The baseline is the text of the last extraction, here differing from the chapter in its third
  // line.
  baseline(2, "第一行。\n第二行。\n林默收剑。\n第四行。");
  chapter(3, "早已读过。");  // analysed on this very text
  baseline(3, "早已读过。");

  const PreparedRun run = prepare();
  ASSERT_EQ(run.extraction_tasks.size(), 2u);
  EXPECT_TRUE(run.settings_ran);
  // Without a baseline there is nothing to compare with, so the whole text becomes one piece and
  // located_values_only stays off.
  EXPECT_EQ(pieces_of(run, 1), (std::vector<std::string>{"林默走进山门。"}));
  EXPECT_FALSE(task_of(run, 1)->located_values_only);
  EXPECT_FALSE(task_of(run, 3));

  const ExtractionTask* edited = task_of(run, 2);
  ASSERT_TRUE(edited);
  EXPECT_TRUE(edited->located_values_only);
  // The task carries the complete old text even though just the edited line is sent.
  EXPECT_EQ(edited->chapter.previous_text, "第一行。\n第二行。\n林默收剑。\n第四行。");
  EXPECT_FALSE(edited->chapter.replace_observations);
  EXPECT_FALSE(edited->chapter.chosen_chapters_only);
  ASSERT_EQ(pieces_of(run, 2), (std::vector<std::string>{"林默拔剑。"}));
  // Index 1 because the tasks run in chapter order and chapter 1 filled index 0 of the shared
  // batch with its single piece.
  const ExtractionPiece& piece = run.batches[0][1];
  // The start is a byte offset into the chapter: each of the first two lines takes 4 * 3 + 1
  // bytes, so the piece begins at 26.
  EXPECT_EQ(piece.start, static_cast<std::int64_t>(std::string("第一行。\n第二行。\n").size()));
  // The two lines before it, nearest first, then the line it replaced.
  EXPECT_EQ(piece.context_lines, (std::vector<std::string>{"第二行。", "第一行。", "林默收剑。"}));
  // Punctuation counts, giving 7 for 林默走进山门。 and 5 for 林默拔剑。 The context lines sent along are left
  // out of the estimate.
  EXPECT_EQ(run.estimated_chars, 7u + 5u);
  EXPECT_EQ(run.batches.size(), 1u);
}

TEST_F(Prepare, IgnoredAndCosmeticEditsAreSkipped) {
  chapter(1, "林默拔剑。");  // the author ignored exactly this edit
  baseline(1, "林默收剑。");
  // The ignored text equals the current one, so no difference is left to read although the
  // extraction baseline is older.
  ignored(1, "林默拔剑。", 1);
  chapter(2, "林默，收剑！");  // punctuation only
  baseline(2, "林默收剑。");
  chapter(3, "甲。\n乙改。\n丙。");  // edited again after an ignored edit
  baseline(3, "甲。\n乙原。\n丙。");
  ignored(3, "甲。\n乙忽略。\n丙。", 2);

  const PreparedRun run = prepare();
  EXPECT_FALSE(task_of(run, 1));
  EXPECT_FALSE(task_of(run, 2));
  const ExtractionTask* again = task_of(run, 3);
  ASSERT_TRUE(again);
  // The generation stored with the ignored edit travels with the task.
  EXPECT_EQ(again->chapter.ignore_generation, 2);
  EXPECT_TRUE(again->located_values_only);
  EXPECT_EQ(pieces_of(run, 3), (std::vector<std::string>{"乙改。"}));
  // Its stored delta still runs from the extraction baseline.
  EXPECT_EQ(again->chapter.previous_text, "甲。\n乙原。\n丙。");
  // The replaced line comes from the ignored text, not from the baseline, which had 乙原。 there. So
  // two older texts are in play: the ignored one decides what is sent and its context, and the
  // extraction baseline is kept as previous_text.
  EXPECT_EQ(run.batches[0][0].context_lines, (std::vector<std::string>{"甲。", "乙忽略。"}));
}

TEST_F(Prepare, UntrustedBaselinesAndNewCategoriesReadTheWholeChapter) {
  chapter(1, "甲。\n乙。");  // stored text no longer matches its stored hash
  // "0000" stands as the stored hash and doesn't match the stored text. With a sound baseline the
  // added line 乙。 alone would be a piece; here the whole chapter goes out.
  baseline(1, "甲。", 0, 0, "0000");
  chapter(2, "丙。\n丁。");  // extracted before the category existed
  // The third argument is the number of categories the extraction knew. Chapter 2 has 0 against
  // the one that exists now, chapter 3 has 1, and that alone decides which of these two unchanged
  // texts is read again.
  baseline(2, "丙。\n丁。", 0);
  chapter(3, "戊。");  // extracted with the category already there
  category("门派");
  baseline(3, "戊。", 1);

  const PreparedRun run = prepare();
  ASSERT_EQ(run.custom_categories.size(), 1u);
  const ExtractionTask* suspect = task_of(run, 1);
  ASSERT_TRUE(suspect);
  EXPECT_TRUE(suspect->chapter.replace_observations);
  EXPECT_FALSE(suspect->located_values_only);
  // This chapter's count is behind as well, yet its scope is 0 and not 1: a baseline that can't be
  // relied on is handled before the new category is considered.
  EXPECT_EQ(suspect->scope, 0);
  EXPECT_EQ(pieces_of(run, 1), (std::vector<std::string>{"甲。\n乙。"}));

  const ExtractionTask* widened = task_of(run, 2);
  ASSERT_TRUE(widened);
  EXPECT_EQ(widened->scope, 1);
  EXPECT_TRUE(widened->chapter.full_extraction);
  // The index of the first category the chapter hasn't been read for, which equals its stored
  // count of 0. The count of 1 on the next line covers the categories of this run.
  EXPECT_EQ(widened->first_new_category, 0);
  EXPECT_EQ(widened->chapter.custom_category_count, 1);
  EXPECT_EQ(pieces_of(run, 2), (std::vector<std::string>{"丙。\n丁。"}));
  EXPECT_FALSE(task_of(run, 3));
}

// Every edited chapter carries the fingerprint of its current text, and an
// unchanged one is left alone. Lengths vary so that chapters hashed side by
// side end at different points.
TEST_F(Prepare, EditedChaptersOfEveryLengthCarryTheirFingerprint) {
  // The texts mix characters of 1, 3 and 4 bytes, some with line feeds, and end with an empty
  // baseline.
  const std::vector<std::string> texts{"甲",
                                       "乙乙。",
                                       "丙丙丙丙丙。\n丁。",
                                       "a",
                                       "𠀀戊。",
                                       "己己。\n",
                                       "庚庚庚庚庚庚庚庚。",
                                       "辛。",
                                       "壬",
                                       "癸癸。",
                                       ""};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    // The suffix makes each chapter differ from its baseline, the empty one included, so that all
    // eleven must yield a task. The ids start at 1, one above the index.
    chapter(id, texts[i] + "新" + std::to_string(i));
    baseline(id, texts[i]);
  }
  chapter(20, "早已读过。");
  baseline(20, "早已读过。");

  const PreparedRun run = prepare();
  for (std::int64_t id = 1; id <= static_cast<std::int64_t>(texts.size()); ++id) {
    const ExtractionTask* task = task_of(run, id);
    ASSERT_TRUE(task) << id;
    // The fingerprint is computed afresh from the task's own text, so a hash handed to the wrong
    // chapter would show up here; the id in the message tells which one.
    EXPECT_EQ(task->chapter.text_hash(), text::text_fingerprint(task->chapter.text)) << id;
  }
  EXPECT_FALSE(task_of(run, 20));
}

TEST_F(Prepare, BlankChapters) {
  chapter(1, "  \n。");  // nothing ever, no structure: skipped
  chapter(2, "……");      // nothing ever, but a structure row
  // This stored row is what sets chapter 2 apart from chapter 1, which is just as blank but gets
  // no task.
  run("INSERT INTO ai_chapter_arcs (chapter_id, source_text) VALUES (2, '旧')");
  chapter(3, "");  // had text at its baseline
  baseline(3, "曾经有字。");

  const PreparedRun run = prepare();
  EXPECT_FALSE(task_of(run, 1));
  ASSERT_TRUE(task_of(run, 2));
  ASSERT_TRUE(task_of(run, 3));
  // A blank chapter with something stored gets a task but no pieces. Nothing is sent for it, so
  // there is no batch and the estimate stays at 0.
  EXPECT_TRUE(pieces_of(run, 2).empty());
  EXPECT_TRUE(pieces_of(run, 3).empty());
  EXPECT_TRUE(run.batches.empty());
  EXPECT_EQ(run.estimated_chars, 0u);
}

// n counts copies, not bytes: repeat("字", 7000) is 7000 characters in 21000 bytes.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST_F(Prepare, PiecesAndBatchLimits) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> batch_sizes;
  };
  // A piece joins the open batch if the sum stays within 15000, and a batch that has reached 10000
  // takes no more. So 9999 and 1 share a batch, while 10000 and 1 don't, although 10001 would fit
  // under the upper limit.
  const std::vector<Case> cases = {
      {{7000, 9000}, {1, 1}},                        // 16000 would pass 15000
      {{7000, 8000}, {2}},                           // exactly 15000 joins, then closes
      {{7000, 8000, 10}, {2, 1}}, {{9999, 1}, {2}},  // 9999 stays open
      {{10000, 1}, {1, 1}},                          // 10000 closes
  };
  for (const Case& c : cases) {
    // The chapters of the case before must go, or a shorter case would still find the extra ones
    // and batch them too.
    run("DELETE FROM chapters");
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      chapter(static_cast<std::int64_t>(i + 1), repeat("字", c.sizes[i]));
    const PreparedRun prepared = prepare();
    std::vector<std::size_t> got;
    for (const auto& b : prepared.batches) got.push_back(b.size());
    EXPECT_EQ(got, c.batch_sizes) << c.sizes.size() << " chapters, first " << c.sizes[0];
  }

  // A long chapter breaks after the last line end inside 10000 characters; a
  // short tail stays with the window before it.
  run("DELETE FROM chapters");
  const std::string line = repeat("字", 99) + "\n";  // 100 characters
  chapter(1, repeat(line, 120));                     // 12000: tail of 2000 rides along
  chapter(2, repeat(line, 160));                     // 16000: 10000 + 6000
  chapter(3, repeat("字", 16000));                   // no line end: cut at 10000
  const PreparedRun prepared = prepare();
  // The first window would end at 10000 and leave 2000, which is short enough to stay attached, so
  // the one piece has 12000 characters. In chapter 2 the remaining 6000 form a piece of their own.
  EXPECT_EQ(pieces_of(prepared, 1).size(), 1u);
  const auto two = pieces_of(prepared, 2);
  ASSERT_EQ(two.size(), 2u);
  // A hundred lines of 100 characters fill the window exactly, and the line feed at its end still
  // belongs to the first piece.
  EXPECT_EQ(two[0], repeat(line, 100));
  const auto three = pieces_of(prepared, 3);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0], repeat("字", 10000));
  // The estimate includes line feeds: 120 lines of 99 characters would otherwise give 11880. It
  // differs in this from the visible characters counted for a plan.
  EXPECT_EQ(prepared.estimated_chars, 12000u + 16000u + 16000u);
}

TEST_F(Prepare, SelectionRefusalsAndRepeats) {
  chapter(3, "林默。");
  chapter(4, "苏晴。", "NULL", 2);  // not the main draft
  chapter(5, "删了。");
  run("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 5");
  struct Case {
    Ids ids;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{{{}, "请至少选择一章"},
                                         {{3, 0}, "选中的章节已不存在，请重新选择"},
                                         {{-1}, "选中的章节已不存在，请重新选择"},
                                         {{3, 99}, "选中的章节已不存在，请重新选择"},
                                         {{4}, "选中的章节已不存在，请重新选择"},
                                         {{5}, "选中的章节已不存在，请重新选择"}}) {
    auto got = load_selected_chapters(conn, c.ids);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().data(), c.refusal);
  }
  auto whole = load_selected_chapters(conn, std::nullopt);
  ASSERT_TRUE(whole);
  // The result has two layers: an error for a refusal, and an empty optional inside a success when
  // no selection was made. Both must be tested before the chapters are used.
  EXPECT_FALSE(*whole);

  auto twice = load_selected_chapters(conn, Ids{3, 3});
  ASSERT_TRUE(twice && *twice);
  // The repeated id collapses to one chapter, and ids_json is written from the reduced list.
  EXPECT_EQ((*twice)->chapters.size(), 1u);
  EXPECT_EQ(*(*twice)->chapters.at(3).text, "林默。");
  EXPECT_EQ((*twice)->ids_json, "[3]");

  chapter(6, "另一章。");
  // Chapter 6 is just as new as chapter 3, so the single task shows that the selection limits the
  // work.
  const PreparedRun run = prepare(Ids{3});
  ASSERT_EQ(run.extraction_tasks.size(), 1u);
  EXPECT_TRUE(run.extraction_tasks[0].chapter.chosen_chapters_only);
  EXPECT_TRUE(run.selection);
}

TEST_F(Prepare, ModulesAndModes) {
  chapter(1, "林默走进山门。");
  // The mode by itself narrows the run here, since no module choice is passed. The chapter has
  // never been analysed, yet no extraction or structure task appears.
  const PreparedRun arcs_only = prepare(std::nullopt, std::nullopt, AiRunMode::Arcs);
  EXPECT_TRUE(arcs_only.extraction_tasks.empty());
  EXPECT_TRUE(arcs_only.structure_tasks.empty());
  EXPECT_TRUE(arcs_only.check_ids.empty());
  EXPECT_FALSE(arcs_only.settings_ran);
  ASSERT_EQ(arcs_only.arc_tasks.size(), 1u);
  EXPECT_TRUE(arc_task_sends(arcs_only.arc_tasks[0]));
  EXPECT_TRUE(arcs_only.arc_tasks[0].excerpts.contains(1));

  const PreparedRun everything = prepare();
  EXPECT_EQ(everything.extraction_tasks.size(), 1u);
  ASSERT_EQ(everything.structure_tasks.size(), 1u);
  EXPECT_TRUE(wants_primary(everything.structure_tasks[0]));
  EXPECT_TRUE(sends_moods(everything.structure_tasks[0]));
  EXPECT_EQ(everything.arc_tasks.size(), 1u);

  const PreparedRun primary = prepare(std::nullopt, ModuleChoice{{AiModule::Primary}});
  EXPECT_TRUE(primary.extraction_tasks.empty());
  EXPECT_TRUE(primary.arc_tasks.empty());
  ASSERT_EQ(primary.structure_tasks.size(), 1u);
  // Primary and moods share one structure task per chapter, so choosing one of them leaves the
  // other's part of the task empty.
  EXPECT_FALSE(primary.structure_tasks[0].mood);

  const PreparedRun none = prepare(std::nullopt, ModuleChoice{std::vector<AiModule>{}});
  EXPECT_FALSE(none.has_run_work());
}

// The structure material is written when the phase takes the chapter, from
// the text read at preparation: an edit after the start changes nothing sent.
TEST_F(Prepare, StructureMaterialComesFromTheTextAsPrepared) {
  chapter(1, "林默走进山门。\n苏晚站在桥头。");
  PreparedRun run = prepare();
  ASSERT_EQ(run.structure_tasks.size(), 1u);
  // Replaces the stored text between preparation and completion. If the material were read from
  // the book again, the new sentence would turn up in the chunks below.
  chapter(1, "全都改了。");
  StructureTask& task = run.structure_tasks[0];
  // Fills the task in place: content, paragraphs, the primary chunks and the number of marked
  // pieces. They have to be read after this call.
  structure::complete_structure_input(task);
  EXPECT_EQ(task.content, "林默走进山门。\n苏晚站在桥头。");
  EXPECT_EQ(task.paragraphs.paragraph_count(), 2u);
  ASSERT_TRUE(task.primary && task.primary->chunks && task.mood);
  std::string sent;
  // The chunks are joined before searching, as the text may be spread over several of them.
  for (const auto& chunk : *task.primary->chunks) sent += chunk.text;
  EXPECT_NE(sent.find("苏晚站在桥头。"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("全都改了"), std::string::npos) << sent;
  EXPECT_EQ(task.mood->marked_pieces, 2u);
}

TEST_F(Prepare, SmallEditsGetImpactChecks) {
  chapter(1, "林默收剑。\n山门很高。");
  analysed(1);
  chapter(1, "林默拔剑。\n山门很高。");  // a small edit since every stored result
  chapter(2, "新写的一章。");            // nothing stored to carry over
  chapter(3, "林默收剑。");
  analysed(3);
  chapter(3, "林默，收剑！");  // punctuation only: nothing to ask

  const PreparedRun run = prepare();
  ASSERT_EQ(run.impact_checks.size(), 1u);
  const ImpactItem& item = run.impact_checks[0];
  EXPECT_EQ(item.chapter_id, 1);
  EXPECT_EQ(item.chapter_text, "林默拔剑。\n山门很高。");
  // Parts analysed on the same old text are put into one group, so the edit is asked about once
  // for them together.
  ASSERT_EQ(item.group_parts.size(), 1u);  // one baseline shared by every part
  EXPECT_EQ(item.group_parts[0].front(), AnalysisPart::Settings);
  EXPECT_NE(std::ranges::find(item.group_parts[0], AnalysisPart::Arcs), item.group_parts[0].end());
  // The pattern leaves the value's closing quote out, so it fixes how the old text starts and not
  // how far the quoted passage runs.
  EXPECT_NE(item.request.find(R"("before":"林默收剑)"), std::string::npos) << item.request;
  EXPECT_NE(item.request.find(R"("after":"林默拔剑)"), std::string::npos) << item.request;

  // Only the parts the run redoes are asked about.
  const PreparedRun arcs = prepare(std::nullopt, std::nullopt, AiRunMode::Arcs);
  ASSERT_EQ(arcs.impact_checks.size(), 1u);
  EXPECT_EQ(arcs.impact_checks[0].group_parts,
            (std::vector<std::vector<AnalysisPart>>{{AnalysisPart::Arcs}}));
  // Chapter 2 has no stored result and chapter 3 differs in punctuation alone, so selecting just
  // these two leaves no question.
  EXPECT_TRUE(prepare(Ids{2, 3}).impact_checks.empty());

  // A chapter read whole for a new category is not asked about its cards.
  category("门派");
  // The stored analysis predates the category, so the chapter is due for a whole reading. The
  // extraction task is there, but with Settings as the sole module no part remains to ask about.
  const PreparedRun settings = prepare(Ids{1}, ModuleChoice{{AiModule::Settings}});
  ASSERT_EQ(settings.extraction_tasks.size(), 1u);
  EXPECT_TRUE(settings.impact_checks.empty());
}

TEST_F(Prepare, TheImpactRequestNamesEachCategoryByTypeIdAndLabel) {
  // The model is told which type ids stand for which of the author's names,
  // exactly as the extraction names them: "custom:" and the label as stored.
  category("门派");
  category("Fa宝");
  chapter(1, "林默收剑。\n山门很高。");
  // The count of 2 covers both categories. With a lower one the chapter would be read whole and
  // there would be no impact request to look at.
  baseline(1, "林默收剑。\n山门很高。", 2);
  chapter(1, "林默拔剑。\n山门很高。");

  const PreparedRun run = prepare(std::nullopt, ModuleChoice{{AiModule::Settings}});
  ASSERT_EQ(run.impact_checks.size(), 1u);
  const std::string& request = run.impact_checks[0].request;
  // rfind with position 0 can match at the very start alone, so this is a prefix test: customTypes
  // must come first, in the order the categories were created and with the case of "Fa宝" kept.
  EXPECT_EQ(request.rfind(R"({"customTypes":[{"id":"custom:门派","label":"门派"},)"
                          R"({"id":"custom:Fa宝","label":"Fa宝"}],"groups":[)",
                          0),
            0u)
      << request;
}

TEST_F(Prepare, LocalOnlyRefusesAPlanThatAsksAboutImpact) {
  chapter(1, "林默收剑。");
  analysed(1);
  chapter(1, "林默拔剑。");
  PreparedRun plan = prepare();
  ASSERT_EQ(plan.impact_checks.size(), 1u);
  // Everything else that would send is taken away: the impact question alone refuses.
  plan.batches.clear();
  plan.structure_tasks.clear();
  plan.arc_tasks.clear();
  plan.check_ids.clear();
  auto refused = check_run_plan(plan, std::nullopt, true, std::nullopt, true, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), "正文已更新，需要重新估算并确认是否发送");
  plan.impact_checks.clear();
  EXPECT_TRUE(check_run_plan(plan, std::nullopt, true, std::nullopt, true, false));
}

TEST_F(Prepare, TasksFollowTheCatalogue) {
  // Volume sort, then volume id, then chapter sort, then id; no volume last.
  run("INSERT INTO volumes (id, title, sort) VALUES (50, '卷甲', 2), (51, '卷乙', 1), "
      "(52, '卷丙', 1)");
  chapter(1, "甲。", "50");
  chapter(2, "乙。", "51");
  chapter(3, "丙。");
  chapter(4, "丁。", "52");
  chapter(5, "戊。", "51");
  // Sort 0 puts chapter 5 ahead of chapter 2 in the same volume, although its id is higher.
  run("UPDATE chapters SET sort = 0 WHERE id = 5");
  const PreparedRun run = prepare();
  std::vector<std::int64_t> extraction, structure;
  for (const auto& t : run.extraction_tasks) extraction.push_back(t.chapter.chapter_id);
  for (const auto& t : run.structure_tasks) structure.push_back(t.chapter_id);
  // Volumes 51 and 52 tie on sort 1 and go by id, giving 5, 2 and then 4. Volume 50 with sort 2
  // follows with chapter 1, and chapter 3 without a volume ends the list.
  const std::vector<std::int64_t> catalogue{5, 2, 4, 1, 3};
  EXPECT_EQ(extraction, catalogue);
  EXPECT_EQ(structure, catalogue);
}

TEST_F(Prepare, CheckListHoldsAtMostSixty) {
  chapter(1, "林默十七岁。");
  chapter(2, "林默十八岁。");
  analysed(1);
  analysed(2);
  const std::int64_t lin = card("person", "林默");
  for (int i = 0; i < 70; ++i)
    run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id, "
        "verify_retry) VALUES (" +
        std::to_string(lin) + ", '林默', 'person', '年龄', '十七岁', '十八岁', 2, 1)");
  // Without the mark the seventy inserted rows are taken as they stand.
  run("DELETE FROM meta WHERE key = 'ai_changes_dirty'");
  const PreparedRun run = prepare();
  // The list holds one entry per change, not per chapter, so the same chapter id appears sixty
  // times and ten of the changes are left for later.
  EXPECT_EQ(run.check_ids, std::vector<std::int64_t>(60, 2));
  const PreparedRun chosen = prepare(Ids{2});
  EXPECT_EQ(chosen.check_ids.size(), 60u);
  // A change belongs to the chapter where the new value was found, here 2, so choosing chapter 1
  // brings no checks.
  EXPECT_TRUE(prepare(Ids{1}).check_ids.empty());
  EXPECT_TRUE(prepare(std::nullopt, ModuleChoice{{AiModule::Arcs}}).check_ids.empty());
}

TEST_F(Prepare, DirtyChangesAreCountedWithoutBeingStored) {
  chapter(1, "林默十七岁。");
  analysed(1);
  run("INSERT OR REPLACE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
  const std::string before = rows("SELECT id, chapter_id FROM ai_changes");
  const PreparedRun run = prepare();
  // Preparation may work the changes out anew, but the rows and the dirty mark must be as before,
  // and no transaction may be left open on the connection. Otherwise asking for an estimate would
  // alter the book.
  EXPECT_EQ(rows("SELECT id, chapter_id FROM ai_changes"), before);
  EXPECT_EQ(text("SELECT COUNT(*) FROM meta WHERE key = 'ai_changes_dirty'"), "1");
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(Prepare, MoodRefreshOnlyInFullMode) {
  const std::string text = "甲乙。\n丙丁。";
  chapter(1, text);
  baseline(1, text);
  using structure::stage_testing::span;
  using structure::stage_testing::stage;
  // The stage borders count characters, not bytes: 甲乙。 with its line feed is 0 to 4 and 丙丁。 is 4
  // to 7, so the two stages cover the text without a gap.
  const std::string stages =
      structure::serialize_chapter_stages(
          {stage("开端", 0, 4, {span(0, 4, structure::ReaderMood::Tension, 2)}),
           stage("收束", 4, 7, {span(4, 7, structure::ReaderMood::Tension, 2)})})
          .value();
  // ?1 is used for the source text and for both analysis sources, so the stored structure matches
  // the chapter and is up to date. The pending refresh mark is then the one thing left that could
  // call for a task.
  auto st = conn.prepare(
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
      "primary_analysis_source, mood_refresh_pending) VALUES (1, ?1, ?2, ?1, ?1, 1)");
  ASSERT_TRUE(st);
  st->bind(1, text).bind(2, stages);
  ASSERT_TRUE(st->run());
  const ModuleChoice moods{{AiModule::Moods}};
  // In the default mode the pending mark alone creates no task; full mode on the same row does.
  EXPECT_TRUE(prepare(std::nullopt, moods).structure_tasks.empty());
  const PreparedRun full = prepare(std::nullopt, moods, AiRunMode::Full);
  ASSERT_EQ(full.structure_tasks.size(), 1u);
  EXPECT_TRUE(refreshes_moods(full.structure_tasks[0]));
  // The two calls differ in the fifth argument alone: with false a plan that refreshes moods is
  // refused, with true it passes.
  auto refused = check_run_plan(full, std::nullopt, false, moods, false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), "待复评的读者心理已变化，需要重新估算并确认是否发送");
  EXPECT_TRUE(check_run_plan(full, std::nullopt, false, moods, true, false));
}

TEST(CheckRunPlan, RefusalsInOrder) {
  PreparedRun empty;
  PreparedRun extracting;
  extracting.extraction_tasks.emplace_back();
  // One batch is enough to count as sending, even though its piece is empty.
  extracting.batches.push_back({ExtractionPiece{}});
  PreparedRun silent;  // a task that sends nothing
  silent.extraction_tasks.emplace_back();
  PreparedRun impact_only;
  ImpactItem asked;
  asked.chapter_id = 7;
  impact_only.impact_checks.push_back(std::move(asked));
  const ModuleChoice none{std::vector<AiModule>{}};
  const ModuleChoice some{{AiModule::Settings}};
  struct Case {
    const PreparedRun* plan;
    std::optional<Ids> ids;
    bool local_only;
    ModuleChoice modules;
    bool extra;
    std::string refusal;  // empty: accepted
  };
  // The local-only rule comes first: whatever would send is refused, be it a batch, an impact
  // question or the extra flag. Without it, the extra flag is enough work for an otherwise empty
  // plan, but an impact question alone is not. The text for having nothing to do then depends on
  // whether modules or chapters were chosen.
  const std::vector<Case> cases = {
      {&extracting, std::nullopt, true, std::nullopt, false,
       "正文已更新，需要重新估算并确认是否发送"},
      {&impact_only, std::nullopt, true, std::nullopt, false,
       "正文已更新，需要重新估算并确认是否发送"},
      {&empty, std::nullopt, true, std::nullopt, true, "正文已更新，需要重新估算并确认是否发送"},
      {&silent, std::nullopt, true, std::nullopt, false, ""},
      {&extracting, std::nullopt, false, std::nullopt, false, ""},
      {&empty, std::nullopt, false, std::nullopt, true, ""},
      {&empty, std::nullopt, false, none, false, "请至少选择一个整理项目"},
      {&empty, std::nullopt, false, some, false, "所选项目没有需要整理的正文或资料"},
      {&empty, std::nullopt, false, std::nullopt, false,
       "全书都整理过了。新增或修改正文后可以再次整理"},
      {&impact_only, Ids{1}, false, std::nullopt, false, "选中的章节没有需要整理的正文或资料"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The fifth argument stays true, so the refusal about mood refreshes can't get in ahead of the
    // ones listed.
    auto got = check_run_plan(*c.plan, c.ids, c.local_only, c.modules, true, c.extra);
    if (c.refusal.empty()) {
      EXPECT_TRUE(got) << i;
    } else {
      ASSERT_FALSE(got) << i;
      EXPECT_EQ(got.error().data(), c.refusal) << i;
    }
  }
}

TEST(RunMode, ExactTextsOnly) {
  EXPECT_EQ(decode_run_mode("arcs"), AiRunMode::Arcs);
  EXPECT_EQ(decode_run_mode("full"), AiRunMode::Full);
  // The comparison is exact in case and length, and any other text falls back to New without an
  // error, as does a missing one.
  for (const char* other : {"Full", "Arcs", "", "new", "fulll"})
    EXPECT_EQ(decode_run_mode(other), AiRunMode::New) << other;
  EXPECT_EQ(decode_run_mode(std::nullopt), AiRunMode::New);
}

}  // namespace
}  // namespace quillstead::ai::run
