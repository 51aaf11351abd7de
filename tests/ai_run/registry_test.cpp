// The one run of the process: registration and its refusals, the first phase
// and its total, snapshots per book, the end of a run and the event.
#include "ai_run/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/running_app.h"

namespace quillstead::ai::run {
namespace {

const std::string kBook = "/书/长夜.dirad";
const std::string kOther = "/书/别的.dirad";

// With settings prepared and no chosen chapters, this run recomputes the changes at its end; tests
// that need the opposite alter one of the two.
RunWork whole_book(std::uint64_t structures = 2) {
  RunWork w;
  w.structure_tasks = structures;
  w.settings_prepared = true;
  return w;
}
RunWork chosen() {
  RunWork w = whole_book();
  w.chosen_chapters = true;
  return w;
}

TEST(RunRegistry, RunIdsGrowOverBooksAndARegistrationDropsTheLastRun) {
  RegistrySlot slot;
  // The result has three outcomes: an error for a refusal, an empty value when a run of this book
  // already covers the request, and the new run. Hence the double test.
  auto first = begin_ai_run(slot, kBook, whole_book());
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->run_id, 1u);
  EXPECT_FALSE((*first)->cancel.raised());
  // The summary's book path is left empty, yet the snapshot finds it under kBook: the registry
  // fills it in from the run that ends.
  finish_ai_run(slot, LastRunSummary{.book_path = {}, .error = {}, .run_id = 1, .failed = 2});
  ASSERT_TRUE(ai_run_snapshot(slot, kBook).last);
  EXPECT_EQ(ai_run_snapshot(slot, kBook).last->failed, 2u);
  EXPECT_FALSE(ai_run_snapshot(slot, kBook).running);

  auto second = begin_ai_run(slot, kOther, whole_book());
  ASSERT_TRUE(second && *second);
  // The counter belongs to the slot and not to a book, so another book's run gets 2.
  EXPECT_EQ((*second)->run_id, 2u);
  // The other book's registration forgot the first book's summary.
  EXPECT_FALSE(ai_run_snapshot(slot, kBook).last);
  EXPECT_FALSE(ai_run_snapshot(slot, kBook).running);
  auto running = ai_run_snapshot(slot, kOther).running;
  ASSERT_TRUE(running);
  EXPECT_EQ(*running, (RunProgress{"structure", 2, 0, 2, 0}));
  // The flag handed out is the registry's own.
  second->value().cancel.raise();
  EXPECT_TRUE(slot.value.current->cancel.raised());
}

TEST(RunRegistry, ASecondStartIsRefusedOrFoldedIntoTheRunningOne) {
  RegistrySlot slot;
  ASSERT_TRUE(begin_ai_run(slot, kBook, whole_book()));
  const auto before = slot.value.current->progress;

  // The nine structure tasks of the second request are not merged in: progress and counter keep
  // the first run's values.
  auto again = begin_ai_run(slot, kBook, whole_book(9));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);  // no new run, the registry unchanged
  EXPECT_EQ(slot.value.current->progress, before);
  EXPECT_EQ(slot.value.run_counter, 1u);

  struct Case {
    std::string path;
    RunWork work;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {kBook, chosen(), "请等当前的 AI 整理结束，再整理选中的章节"},
           {kOther, whole_book(), "上一次整理还在收尾，请过几秒再试"},
           {kOther, chosen(), "上一次整理还在收尾，请过几秒再试"},
       }) {
    auto refused = begin_ai_run(slot, c.path, c.work);
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error().text(), c.text);
  }

  // Once cancelled, even this book waits until the task has ended.
  cancel_book_run(slot, kOther);
  EXPECT_FALSE(slot.value.current->cancel.raised());
  cancel_book_run(slot, kBook);
  for (const auto& work : {whole_book(), chosen()}) {
    auto refused = begin_ai_run(slot, kBook, work);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "上一次整理还在收尾，请过几秒再试");
  }
  finish_ai_run(slot, LastRunSummary{.book_path = {}, .error = {}, .run_id = 1, .cancelled = true});
  auto next = begin_ai_run(slot, kBook, chosen());
  ASSERT_TRUE(next && *next);
  // The refused and folded starts used up no number, so the next run after 1 is 2.
  EXPECT_EQ((*next)->run_id, 2u);
}

TEST(RunRegistry, TheRunStartsInItsFirstPhaseWithWork) {
  struct Case {
    RunWork work;
    PhaseStart start;
  };
  // Impact checks go before extraction. In the extract case the total is the 6 steps and not the 4
  // tasks.
  RunWork impact{.impact_checks = 2, .extraction_tasks = 4, .extract_steps = 6};
  RunWork extract{.extraction_tasks = 4, .extract_steps = 6, .structure_tasks = 3};
  // Changes are checked fifteen at a time, rounded up: 31 make 3 steps and 15 make 1.
  RunWork checks{.changes_to_check = 31, .arc_tasks = 5};
  RunWork fifteen{.changes_to_check = 15};
  RunWork arcs{.arc_tasks = 5};
  for (const auto& c : std::vector<Case>{{impact, {"impact", 2}},
                                         {extract, {"extract", 6}},
                                         {whole_book(3), {"structure", 3}},
                                         {checks, {"check", 3}},
                                         {fifteen, {"check", 1}},
                                         {arcs, {"arcs", 5}},
                                         {RunWork{}, {"arcs", 0}}})
    EXPECT_EQ(first_phase(c.work), c.start) << c.start.phase;

  // 4 tasks whose pieces form 3 batches, all of one chapter.
  const std::vector<std::int64_t> one_chapter{7, 7, 7, 7, 7};
  // Tasks that have pieces are replaced by their batches, and each of the others is one step: 4 -
  // 1 + 3 = 6. Below, chapters 3 and 9 give 5 - 2 + 2 = 5, and with no pieces the 3 tasks remain.
  EXPECT_EQ(count_extract_steps(4, 3, one_chapter), 6u);
  const std::vector<std::int64_t> two{3, 9, 3};
  EXPECT_EQ(count_extract_steps(5, 2, two), 5u);
  EXPECT_EQ(count_extract_steps(3, 0, {}), 3u);
}

TEST(RunRegistry, ReviewIsBlockedByTheRunOfTheBookThatSkipsTheRefresh) {
  RegistrySlot slot;
  EXPECT_FALSE(ai_run_blocks_review(slot, kBook));
  // A whole-book settings run recomputes the changes; any other run does not.
  ASSERT_TRUE(begin_ai_run(slot, kBook, whole_book()));
  EXPECT_FALSE(slot.value.current->skip_change_refresh);
  EXPECT_FALSE(ai_run_blocks_review(slot, kBook));
  finish_ai_run(slot, {});
  RunWork no_settings = whole_book();
  // Without settings even a whole-book run leaves the changes as they are, so review is blocked
  // while it runs and, through the kept summary, after it ends.
  no_settings.settings_prepared = false;
  ASSERT_TRUE(begin_ai_run(slot, kBook, no_settings));
  EXPECT_TRUE(ai_run_blocks_review(slot, kBook));
  // The same book spelt with other separators is still that book.
  EXPECT_TRUE(ai_run_blocks_review(slot, "/书//长夜.dirad"));
  EXPECT_FALSE(ai_run_blocks_review(slot, kOther));
  finish_ai_run(slot, {});
  EXPECT_TRUE(slot.value.last->skip_change_refresh);
  EXPECT_TRUE(ai_run_blocks_review(slot, kBook));
  // The new registration drops the first book's summary and with it the block. Chosen chapters
  // skip the refresh although their settings are prepared.
  ASSERT_TRUE(begin_ai_run(slot, kOther, chosen()));
  EXPECT_FALSE(ai_run_blocks_review(slot, kBook));
  EXPECT_TRUE(ai_run_blocks_review(slot, kOther));
}

TEST(RunRegistry, ProgressAndTheEndReachOnlyTheCurrentRun) {
  RegistrySlot slot;
  // With no run registered, progress and the end are dropped and no summary is created.
  publish_run_progress(slot, {"check", 9, 1, 2, 0});
  finish_ai_run(slot, LastRunSummary{.book_path = {}, .error = {}, .run_id = 9});
  EXPECT_FALSE(slot.value.current);
  EXPECT_FALSE(slot.value.last);

  ASSERT_TRUE(begin_ai_run(slot, kBook, chosen()));
  publish_run_progress(slot, {"extract", 1, 3, 6, 1});
  EXPECT_EQ(*ai_run_snapshot(slot, kBook).running, (RunProgress{"extract", 1, 3, 6, 1}));
  // Snapshots compare paths byte for byte.
  EXPECT_FALSE(ai_run_snapshot(slot, "/书//长夜.dirad").running);
  finish_ai_run(slot, LastRunSummary{.book_path = "ignored", .error = "出错了", .run_id = 1});
  auto last = ai_run_snapshot(slot, kBook).last;
  ASSERT_TRUE(last);
  // The path given in the summary is overwritten by the run's own, and the skip flag is taken over
  // from the run as well.
  EXPECT_EQ(last->book_path, kBook);
  EXPECT_EQ(last->error, "出错了");
  EXPECT_TRUE(last->skip_change_refresh);
}

TEST(RunRegistry, ConfirmationsWaitOnlyForARunOfTheSameBook) {
  AiRunRegistry registry;
  EXPECT_TRUE(check_no_run_of_book(registry, "/书/长夜.dirad"));
  // A finished run of the same book doesn't hold confirmations back; just a current one does.
  registry.last = LastRunSummary{};
  registry.last->book_path = "/书/长夜.dirad";
  EXPECT_TRUE(check_no_run_of_book(registry, "/书/长夜.dirad"));
  registry.current = CurrentRun{};
  registry.current->book_path = "/书/别的.dirad";
  EXPECT_TRUE(check_no_run_of_book(registry, "/书/长夜.dirad"));
  registry.current->book_path = "/书/长夜.dirad";
  auto refused = check_no_run_of_book(registry, "/书/长夜.dirad");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Ai);
  EXPECT_EQ(refused.error().text(), "整理完成后再确认设定");
}

TEST(RunRegistry, TheEventNamesOnlyTheBookAsTheStartReceivedIt) {
  testing::RunningApp app;
  // The listener has to be registered before the event is sent.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "ai-progress"}}).ok);
  // The backslashes must come back unchanged in the payload; a normalised path would fail the
  // comparison.
  const std::string path = "C:\\书\\长夜.dirad";
  emit_ai_progress({&app.shell(), path, nullptr});
  ASSERT_TRUE(app.wait_event("main", "ai-progress"));
  std::vector<nlohmann::json> seen;
  for (const auto& e : app.events())
    if (e.event == "ai-progress") seen.push_back(e.payload);
  ASSERT_FALSE(seen.empty());
  // Comparing the whole object also rules out any key besides bookPath.
  for (const auto& payload : seen) EXPECT_EQ(payload, (nlohmann::json{{"bookPath", path}}));
  emit_ai_progress({nullptr, path, nullptr});  // no shell: nothing, no failure
}

}  // namespace
}  // namespace quillstead::ai::run
