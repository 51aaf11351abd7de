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

TEST(StopBookGeneration, SignalsEverythingAndMarksTheBook) {
  testing::TempDir dir;
  fs::path path = dir.path() / "甲.dirad";
  testing::make_book(path);
  AppState state;
  stop_book_generation(state);  // nothing open: nothing to do

  state.book_slot.value =
      work::load_opened_book_state(path, std::move(*work::open_work_connection(path)));
  auto& book = *state.book_slot.value;
  runtime::CancelFlag task, job, storyboard, request, turn;
  book.session.task = work::RunningTask{task};
  book.session.task_id = "scan-1";
  work::JobHandle handle{job};
  handle.shared->found = {"证据一", "证据二"};
  book.ai_job.handle = handle;
  book.ai_job.running = true;
  book.ai_job.status = work::JobStatus::Running;
  book.storyboard_run = work::StoryboardRun{"run", storyboard};
  book.continue_session = ai::llm::AiSession{"7",          ai::llm::SessionRequest{"req", request},
                                             std::nullopt, {},
                                             nullptr,      ai::llm::Service::DeepSeek};
  book.companion_session = ai::llm::VidozodSession{};
  book.companion_session->turn = ai::llm::TurnInFlight{1, 0, turn};

  stop_book_generation(state);
  EXPECT_TRUE(task.raised() && job.raised() && storyboard.raised() && request.raised() &&
              turn.raised());
  EXPECT_TRUE(book.session.closing && book.ai_job.closing && book.script_closing);
  EXPECT_FALSE(book.session.task);
  EXPECT_TRUE(book.session.task_id.empty());
  EXPECT_FALSE(book.ai_job.running);
  EXPECT_EQ(book.ai_job.status, work::JobStatus::Cancelled);
  EXPECT_EQ(book.ai_job.shown_found, (std::vector<nlohmann::json>{"证据一", "证据二"}));
  EXPECT_TRUE(handle.shared->found.empty());
  EXPECT_FALSE(book.storyboard_run || book.continue_session || book.companion_session);

  stop_book_generation(state);  // a second call finds nothing running
  EXPECT_EQ(book.ai_job.status, work::JobStatus::Cancelled);
}

TEST(CloseCurrentBook, CancelsTheJobRevokesPermitsAndDropsTheBook) {
  testing::RunningApp app;
  fs::path path = app.root() / "甲.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", path.string()}, {"title", "甲"}}).ok);
  auto& state = app.shell().state<AppState>();
  runtime::CancelFlag run;
  {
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

TEST(InstallOpenBook, InspirationSwitchedOffRegistersNothing) {
  testing::RunningApp app;
  prefs::Prefs p;
  p.modules["inspiration"] = false;
  ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, p).has_value());
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  fs::path path = app.root() / "甲.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", path.string()}, {"title", "甲"}}).ok);
  EXPECT_FALSE(app.wait_event("main", "inspiration-changed", std::chrono::milliseconds(200)));
  EXPECT_FALSE(fs::exists(app.shell().folders().data / "灵感" / "inspiration.db"));
  EXPECT_EQ(prefs::load_prefs(app.shell().folders().config).recent.size(), 1u);
  EXPECT_FALSE(prefs::load_prefs(app.shell().folders().config).module_on("inspiration"));
}

}  // namespace
}  // namespace quillstead::session
