// Stopping the open book's work before it is closed or replaced.
#include "session/book_stop.h"

#include <gtest/gtest.h>

#include "prefs/prefs.h"
#include "support/running_app.h"
#include "work/book_fixtures.h"
#include "work/connection.h"
#include "work/opening.h"

namespace quillstead::session {
namespace {

namespace fs = std::filesystem;

// Fills each slot of an open book that can hold running work, stops it, and checks three things:
// every cancel flag is raised, the slots are emptied, and the results of the scan are kept.
TEST(StopBookGeneration, SignalsEverythingAndMarksTheBook) {
  testing::TempDir dir;
  fs::path path = dir.path() / "甲.dirad";
  testing::make_book(path);
  AppState state;
  stop_book_generation(state);  // nothing open: nothing to do

  state.book_slot.value =
      work::load_opened_book_state(path, std::move(*work::open_work_connection(path)));
  // The reference stays good through both stops, because stopping clears the work inside the book
  // but leaves the book in its slot.
  auto& book = *state.book_slot.value;
  // Copies of a CancelFlag share one signal. The test keeps these four, so it can still see them
  // raised after the book has dropped its own.
  runtime::CancelFlag task, storyboard, request, turn;
  book.session.task = work::RunningTask{task};
  book.session.task_id = "scan-1";
  auto run = std::make_shared<work::RelationScanRun>(
      ai::llm::PriceTriple{}, std::vector<work::RemainingChapter>{{"第一章", std::nullopt, 7}});
  // Gives the run one undo entry and two observation ids, as if it had already written something
  // when the stop came.
  run->with_progress([](work::RelationScanProgress& p) {
    p.undo.push_back({"[\"person:1\",\"person:2\"]", 7, {}});
    p.observation_ids = {11, 12};
  });
  book.relation_scan.running = run;
  book.relation_scan.status.state = work::ScanRunState::Running;
  book.relation_scan.status.total = 2;
  book.relation_scan.tickets.issue(work::RelationScanTicket{}, {});
  book.relation_scan.linked_run = 5;
  book.storyboard_run = work::StoryboardRun{"run", storyboard};
  book.continue_session = ai::llm::AiSession{"7",          ai::llm::SessionRequest{"req", request},
                                             std::nullopt, {},
                                             nullptr,      ai::llm::Service::DeepSeek};
  book.companion_session = ai::llm::VidozodSession{};
  book.companion_session->turn = ai::llm::TurnInFlight{1, 0, turn};

  stop_book_generation(state);
  // The scan run has no flag of its own here and is asked through cancelled(). The shared pointer
  // keeps it alive after its slot is cleared.
  EXPECT_TRUE(task.raised() && run->cancelled() && storyboard.raised() && request.raised() &&
              turn.raised());
  EXPECT_TRUE(book.session.closing && book.relation_scan.stopping && book.script_closing);
  EXPECT_FALSE(book.session.task);
  EXPECT_TRUE(book.session.task_id.empty());
  const auto& slot = book.relation_scan;
  EXPECT_FALSE(slot.running || !slot.tickets.empty() || slot.linked_run);
  EXPECT_EQ(slot.status.state, work::ScanRunState::Cancelled);
  // The planted progress has to show in the status too: one undo entry gives one automatic write.
  EXPECT_EQ(slot.status.done, 1u);
  EXPECT_EQ(slot.status.auto_written, 1u);
  EXPECT_EQ(slot.undo.size(), 1u);
  EXPECT_EQ(slot.observation_ids, (std::vector<std::int64_t>{11, 12}));
  // The run's own lists are empty now, so the results were moved into the slot and are not held in
  // two places.
  run->with_progress([](work::RelationScanProgress& p) {
    EXPECT_TRUE(p.undo.empty() && p.observation_ids.empty());
  });
  EXPECT_FALSE(book.storyboard_run || book.continue_session || book.companion_session);

  stop_book_generation(state);  // a second call finds nothing running
  EXPECT_EQ(book.relation_scan.status.state, work::ScanRunState::Cancelled);
}

// Goes through the app's own commands. The job flag and the permit are planted in the shared state
// first, and after close_book both must be dealt with and the book slot empty.
TEST(CloseCurrentBook, CancelsTheJobRevokesPermitsAndDropsTheBook) {
  testing::RunningApp app;
  fs::path path = app.root() / "甲.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", path.string()}, {"title", "甲"}}).ok);
  auto& state = app.shell().state<AppState>();
  runtime::CancelFlag run;
  {
    // Each lock is held only while its value is planted and is released before close_book is
    // called.
    std::lock_guard lock(state.running_job.mutex);
    state.running_job.value.current = ai::run::CurrentRun{};
    state.running_job.value.current->cancel = run;
  }
  {
    std::lock_guard lock(state.ai_permits.mutex);
    state.ai_permits.value.queue.push_back(ai::llm::AiPermit{});
  }
  ASSERT_TRUE(app.call("main", "close_book").ok);
  EXPECT_TRUE(run.raised());
  EXPECT_TRUE(state.ai_permits.value.queue.empty());
  EXPECT_FALSE(state.book_slot.value);
  EXPECT_FALSE(state.last_backup.value.path);
  // Closed, not lost: the book opens again.
  EXPECT_TRUE(app.call("main", "open_book", {{"path", path.string()}}).ok);
}

// The module is switched off before any book exists, so creating one must bring neither its event
// nor its database file.
TEST(InstallOpenBook, InspirationSwitchedOffRegistersNothing) {
  testing::RunningApp app;
  prefs::Prefs p;
  p.modules["inspiration"] = false;
  ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, p).has_value());
  // Listens before the book is created; otherwise an event sent during creation would be missed
  // and the check below would pass for the wrong reason.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  fs::path path = app.root() / "甲.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", path.string()}, {"title", "甲"}}).ok);
  EXPECT_FALSE(app.wait_event("main", "inspiration-changed", std::chrono::milliseconds(200)));
  EXPECT_FALSE(fs::exists(app.shell().folders().data / "灵感" / "inspiration.db"));
  // Creating the book adds it to the recent list in the same preferences, and that save must not
  // turn the module back on.
  EXPECT_EQ(prefs::load_prefs(app.shell().folders().config).recent.size(), 1u);
  EXPECT_FALSE(prefs::load_prefs(app.shell().folders().config).module_on("inspiration"));
}

}  // namespace
}  // namespace quillstead::session
