// The continuation session and its runs through the whole application on a
// real book: a scripted model behind a real permit, gated piece by piece on
// the application's injected clock, so that stops, silences and failures can
// be placed before or after the first text.
#include "commands/ai_continue/continue_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "support/ai_book_commands.h"
#include "support/deadlines.h"
#include "support/gated_stream_model.h"

namespace quillstead::commands::continue_commands_test {
namespace {

using ai::llm::CallContext;
using ai::llm::ChatAnswer;
using ai::llm::LlmError;
using ai::llm::LlmResult;
using json::Json;
using namespace std::chrono_literals;

// Offsets into the chapter count these units, so 11 is the position right after the last
// character.
const std::string kChapterText = "夜深了，林照还没有睡。";  // 11 UTF-16 units
const std::string kPieceA = "她推开窗，";
const std::string kPieceB = "看见院子里站着一个穿黑衣的人，手里提着一盏灯。";

// The two pieces of every run unless a case says otherwise.
std::shared_ptr<quillstead::testing::GatedStreamModel> gated_model() {
  // The gate counts pieces and then the end of the call, so this run needs 3 to finish; 1000
  // leaves it wide open. A test that wants to hold a run lowers it before the start.
  auto model = std::make_shared<quillstead::testing::GatedStreamModel>();
  model->pieces = {kPieceA, kPieceB};
  model->allowed = 1000;
  return model;
}

// Each test gets chapter 41 in draft 1, a clock that moves only on request and a main window
// subscribed to the text pieces. The usual path is open_session(), start(), then await() for the
// answer, with deltas() and recovery_texts() showing what was streamed and what was kept.
class ContinueCommands : public quillstead::testing::AiBookCommandsTest {
 protected:
  void SetUp() override {
    AiBookCommandsTest::SetUp();
    const auto start = std::chrono::steady_clock::now();
    // Application time stands still at the fixture's start plus moved_ms, so a limit of 30 s or
    // 900 s is reached by a call to move() and never by a slow machine.
    state().steady_clock.source = [start, this] {
      return start + std::chrono::milliseconds(moved_ms.load());
    };
    side("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (41, '一', 10, '" +
         kChapterText + "', 1)");
    // The window has to listen before a run starts, because deltas() reads only the events
    // delivered to it.
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "ai-continue://delta"}}).ok);
  }
  void move(std::chrono::milliseconds by) { moved_ms += by.count(); }

  // The permit is issued for whatever model points to at this moment. A test that wants another
  // model must assign it before opening; assigning it later does not alter a session already open.
  // Returns "" after recording a failure.
  std::string open_session() {
    auto opened =
        call("ai_continue_open", {{"permit", permit_for(model)}, {"provider", "deepseek"}});
    EXPECT_TRUE(opened.ok) << opened.value.dump();
    return opened.ok ? opened.value.get<std::string>() : "";
  }
  // A request that is accepted as it stands: the base text equals the saved chapter and the offset
  // is its end. Members in more replace those of the same name, so a case states only what it
  // changes.
  static Json request(Json more = Json::object()) {
    Json r = {{"chapterId", 41},    {"insertOffset", 11}, {"baseText", kChapterText},
              {"frameId", "f-new"}, {"title", "夜访"},    {"note", ""},
              {"scope", "full"},    {"targetChars", 100}};
    r.update(more);
    return r;
  }
  // Returns without waiting for the run, which lets a test move the clock, open the gate or stop
  // the run while it is under way. The price accepted is sent along because a run without one is
  // refused.
  std::future<quillstead::testing::Answer> start(const std::string& session,
                                                 const std::string& request_id,
                                                 std::string command = "ai_continue_start",
                                                 Json req = request()) {
    auto args = base();
    args.update({{"session", session},
                 {"requestId", request_id},
                 {"request", std::move(req)},
                 {"acceptedFen", 1000}});
    // Shared with the callback, which may fire after this function has returned and its local
    // variables are gone.
    auto promise = std::make_shared<std::promise<quillstead::testing::Answer>>();
    auto future = promise->get_future();
    app.shell().invoke("main", command, std::move(args), [promise](bool ok, Json v) {
      promise->set_value({ok, std::move(v)});
    });
    return future;
  }
  // Waits in real time, not on the moved clock, so a run that hangs becomes a failed answer
  // instead of a stuck test. It takes the value out of the future, so call it once for each start.
  static quillstead::testing::Answer await(std::future<quillstead::testing::Answer>& f) {
    if (f.wait_for(testing::kHangGuard) != std::future_status::ready) return {false, "no answer"};
    return f.get();
  }
  // The delta events of run `id` delivered to `window`, once there are `n`
  // of them (or after a while, however many there are).
  std::vector<std::string> deltas(const std::string& id, std::size_t n,
                                  const std::string& window = "main") {
    std::vector<std::string> out;
    // At most 2000 rounds of 2 ms, about 4 s. The list is rebuilt in each round because
    // app.events() is read from its beginning, and appending would count the same piece twice.
    // With n = 0 it looks once and returns.
    for (int i = 0; i < 2000; ++i) {
      out.clear();
      for (const auto& e : app.events())
        if (e.event == "ai-continue://delta" && e.label == window && e.payload["requestId"] == id)
          out.push_back(e.payload["text"].get<std::string>());
      if (out.size() >= n) break;
      std::this_thread::sleep_for(2ms);
    }
    return out;
  }
  std::vector<std::string> recovery_texts() {
    // A separate read-only connection to the book file, so it sees only what the application has
    // really committed.
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    std::vector<std::string> out;
    auto st = c->prepare("SELECT text FROM ai_continue_recoveries ORDER BY chapter_id");
    while (st && st->step().value_or(false)) out.push_back(st->text(0));
    return out;
  }
  // Also false when no book is open. The slot is shared with the running commands, hence the lock.
  bool session_open() {
    std::lock_guard lock(state().book_slot.mutex);
    return state().book_slot.value && state().book_slot.value->continue_session.has_value();
  }

  std::shared_ptr<quillstead::testing::GatedStreamModel> model = gated_model();
  // Atomic because a run may read the clock on another thread while the test moves it.
  std::atomic<long long> moved_ms{0};
};

// A request running on the slot's session, as an admission leaves it.
runtime::CancelFlag admit(session::AppState& state, const std::string& session,
                          const std::string& request) {
  // Takes the same admission step as a start but calls no model, which leaves a request that stays
  // running until something cancels it. The returned flag is how a test sees that happen. A book
  // must be open, and the session must be the current one, or the grant fails and an unrelated
  // flag comes back.
  std::lock_guard lock(state.book_slot.mutex);
  auto grant =
      ai::llm::begin_session_request(state.book_slot.value->continue_session, session, request,
                                     ai::llm::Service::DeepSeek, state.steady_clock.now());
  EXPECT_TRUE(grant);
  return grant ? grant->cancel : runtime::CancelFlag();
}

TEST_F(ContinueCommands, OpenStopAndCloseActOnlyOnTheSessionTheyName) {
  const std::string first = open_session();
  const auto running = admit(state(), first, "r-1");
  // A second open closes the first session and cancels its request.
  const std::string second = open_session();
  // Session ids are decimal numbers sent as text, and each open takes the next one.
  EXPECT_EQ(std::stoull(second), std::stoull(first) + 1);
  EXPECT_TRUE(running.raised());

  struct Case {
    const char* what;
    std::string command;
    Json args;
    bool kept;
    // Compared only while the session is kept; the last case closes it, so its value there is not
    // looked at.
    std::optional<std::string> stopped;  // the session's recorded stop afterwards
  };
  const Case cases[] = {
      {"a stop for the replaced session",
       "ai_continue_stop",
       {{"session", first}, {"requestId", "r-7"}},
       true,
       std::nullopt},
      {"a stop before any start",
       "ai_continue_stop",
       {{"session", second}, {"requestId", "r-8"}},
       true,
       "r-8"},
      {"a later stop replaces it",
       "ai_continue_stop",
       {{"session", second}, {"requestId", "r-9"}},
       true,
       "r-9"},
      {"a close with a stale id", "ai_continue_close", {{"session", first}}, true, "r-9"},
      {"the close of the session", "ai_continue_close", {{"session", second}}, false, std::nullopt},
  };
  // The cases run in order on one session, each starting from what the one before left. That is
  // why the close with a stale id still expects "r-9": it must not clear the stop recorded just
  // before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = call(c.command, c.args);
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value, nullptr);
    std::lock_guard lock(state().book_slot.mutex);
    const auto& slot = state().book_slot.value->continue_session;
    ASSERT_EQ(slot.has_value(), c.kept);
    if (slot) {
      EXPECT_EQ(slot->session_id, second);
      // In the first case this is still empty: a stop that names the replaced session must not be
      // recorded against its successor.
      EXPECT_EQ(slot->stopped_request, c.stopped);
    }
  }
}

TEST_F(ContinueCommands, AStopCancelsItsRunningRequestAndACloseCancelsAny) {
  const std::string session = open_session();
  const auto running = admit(state(), session, "r-1");
  // The stop names r-2 while r-1 is running. It succeeds, yet the running request must go on.
  ASSERT_TRUE(call("ai_continue_stop", {{"session", session}, {"requestId", "r-2"}}).ok);
  EXPECT_FALSE(running.raised());
  ASSERT_TRUE(call("ai_continue_stop", {{"session", session}, {"requestId", "r-1"}}).ok);
  EXPECT_TRUE(running.raised());
  // Stopping r-1 ended that request only; the session still admits another one, which the close
  // then cancels without being told its id.
  const auto next = admit(state(), session, "r-3");
  ASSERT_TRUE(call("ai_continue_close", {{"session", session}}).ok);
  EXPECT_TRUE(next.raised());
  EXPECT_FALSE(session_open());
}

TEST_F(ContinueCommands, ARefusedOpenLeavesTheSlotAsItWas) {
  const std::string session = open_session();
  struct Case {
    const char* what;
    Json args;
    // The draft the call claims to act on. Draft 1 is the one that is open, so 7 stands for a page
    // that is out of date.
    std::int64_t draft;
    std::string error;
  };
  const Case cases[] = {
      {"an unknown permit",
       {{"permit", 999}, {"provider", "deepseek"}},
       1,
       "请重新打开 AI 整理并验证 API Key"},
      {"another provider",
       {{"permit", permit_for(model)}, {"provider", "openai"}},
       1,
       "AI 设置已有变化，请重新尝试。"},
      {"another draft",
       {{"permit", permit_for(model)}, {"provider", "deepseek"}},
       7,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  // All cases share the session opened above. Finding the same id after each refusal shows that
  // the checks come before the old session is replaced; otherwise a failed open would cost the
  // author a working session.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = call("ai_continue_open", c.args, c.draft);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, c.error);
    std::lock_guard lock(state().book_slot.mutex);
    const auto& slot = state().book_slot.value->continue_session;
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->session_id, session);
  }
  // A missing argument is refused as well, with a message that names it.
  auto missing = call("ai_continue_stop", {{"session", session}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("requestId"), std::string::npos);
}

// Text decides how a broken run ends. Before the first piece it is an error or a plain cancel and
// nothing is kept; after it the run counts as interrupted, and the text received so far is both
// answered and saved for recovery.
TEST_F(ContinueCommands, EachWayARunEndsIsAnsweredAndKeptAsTheTableSays) {
  struct Step {
    // Added to the application's clock before the gate is set to allow.
    std::chrono::milliseconds wait;
    int allow;    // how many pieces (and then the end) the model may send by now
    bool cancel;  // stop the run after this step
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::optional<LlmError> failure;  // the call's end instead of its answer
    bool truncated;
    // Members left out here are not compared.
    Json answer;  // the members checked; "text" is joined from the pieces sent
    bool kept;    // a recovery row holds the text
  };
  const std::string both = kPieceA + kPieceB;
  // Two time limits show in these cases. The first piece may take 29 s but not 31 s. After that
  // each piece restarts the wait, so two pauses of 40 s pass although together they make 80 s,
  // while a single silence of 46 s ends the run.
  const Case cases[] = {
      {"done",
       {{0ms, 3, false}},
       std::nullopt,
       false,
       {{"status", "done"},
        {"text", both},
        {"usage", {{"cacheHit", 100}, {"cacheMiss", 200}, {"output", 30}}},
        {"truncated", false}},
       true},
      {"done at the token limit",
       {{0ms, 3, false}},
       std::nullopt,
       true,
       {{"status", "done"}, {"truncated", true}},
       true},
      {"first piece after 29 s, the next 40 s later",
       {{29s, 1, false}, {40s, 2, false}, {40s, 3, false}},
       std::nullopt,
       false,
       {{"status", "done"}, {"text", both}},
       true},
      {"no piece within 30 s",
       {{31s, 0, false}},
       std::nullopt,
       false,
       {{"status", "error"}, {"error", "等待续写超时，可重新开始。"}},
       false},
      {"silent 46 s after text",
       {{1s, 2, false}, {46s, 2, false}},
       std::nullopt,
       false,
       {{"status", "interrupted"}, {"text", both}, {"reason", "timeout"}, {"usage", nullptr}},
       true},
      {"stopped before text",
       {{0ms, 0, true}},
       std::nullopt,
       false,
       {{"status", "cancelled"}},
       false},
      {"stopped after text",
       {{0ms, 2, true}},
       std::nullopt,
       false,
       {{"status", "interrupted"}, {"text", both}, {"reason", "cancelled"}, {"usage", nullptr}},
       true},
      {"key refused",
       {{0ms, 0, false}, {0ms, 3, false}},
       LlmError::bad_key(),
       false,
       {{"status", "key"}, {"error", "DeepSeek 的 Key 不对，请检查配置"}},
       false},
      {"timed out after text",
       {{0ms, 3, false}},
       LlmError::network("Operation timed out"),
       false,
       {{"status", "interrupted"}, {"reason", "timeout"}, {"usage", nullptr}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // recovery_texts() reads the whole table, so a row left by the previous case would be taken
    // for this one's.
    side("DELETE FROM ai_continue_recoveries");
    // Must come before open_session(), which binds the permit to this model. The gate starts shut
    // so that nothing is sent until a step allows it.
    model = gated_model();
    model->allowed = 0;
    if (c.failure) {
      model->end = std::unexpected(*c.failure);
      // A refused key yields no text, so the call has to fail before any piece.
      if (c.failure->kind() == LlmError::Kind::BadKey) model->pieces.clear();
    }
    // The answer's own text stays empty, as the run joins its text from the pieces.
    if (c.truncated) model->end = ChatAnswer{"", {1, 2, 3}, true};
    const std::string session = open_session();
    // Events of earlier cases remain in app.events(), so each case needs its own request id for
    // deltas() to count only its pieces.
    const std::string id = std::string("r-") + c.what;
    auto run = start(session, id);
    // The steps begin once the run has reached the model, so that their waits fall inside the
    // call.
    ASSERT_TRUE(model->called());
    std::size_t sent = 0;
    for (const Step& step : c.steps) {
      move(step.wait);
      model->allowed = step.allow;
      // allow counts the end of the call too. With two pieces, allow = 3 lets the call finish but
      // still gives only min(3, 2) = 2 pieces to wait for.
      const auto pieces =
          std::min<std::size_t>(static_cast<std::size_t>(step.allow), model->pieces.size());
      // The pieces must have arrived before the next step moves the clock or stops the run.
      // Without this wait, a jump of 46 s could meet a run that has no text yet, which ends as an
      // error instead of an interruption.
      if (pieces > sent) {
        ASSERT_EQ(deltas(id, pieces).size(), pieces);
      }
      sent = std::max(sent, pieces);
      if (step.cancel) {
        ASSERT_TRUE(call("ai_continue_stop", {{"session", session}, {"requestId", id}}).ok);
      }
    }
    auto got = await(run);
    ASSERT_TRUE(got.ok) << got.value.dump();
    for (auto it = c.answer.begin(); it != c.answer.end(); ++it)
      EXPECT_EQ(got.value[it.key()], *it) << it.key() << " in " << got.value.dump();
    if (c.kept) {
      ASSERT_TRUE(got.value.contains("text"));
      // Exactly one row, equal to the text answered, so the page and the recovery table cannot
      // disagree.
      EXPECT_EQ(recovery_texts(), std::vector<std::string>{got.value["text"].get<std::string>()});
    } else {
      EXPECT_TRUE(recovery_texts().empty());
    }
    // A refused key closes the session; every other end keeps it.
    EXPECT_EQ(session_open(), c.answer["status"] != "key");
  }
}

// A start that comes too late is not a failed command: it is answered ok with only a status, and
// no model call is paid for.
TEST_F(ContinueCommands, AdmissionAnswersExpiredOrCancelledWithoutCallingTheModel) {
  struct Case {
    const char* what;
    std::function<std::string()> prepare;  // answers the session to start on
    std::string status;
    // Whether a session is left afterwards. It stays when the start was merely stopped or named
    // another session; it is gone when the session itself had ended or no longer fits the
    // settings.
    bool slot_after;
  };
  // The unknown id is the real one with a digit added, for example "3" becoming "39". At exactly
  // 900 s idle a session has already expired; the next test shows that 899 s is still accepted.
  const Case cases[] = {
      {"stopped before its start",
       [this] {
         auto s = open_session();
         EXPECT_TRUE(call("ai_continue_stop", {{"session", s}, {"requestId", "r-1"}}).ok);
         return s;
       },
       "cancelled", true},
      {"an unknown session", [this] { return open_session() + "9"; }, "expired", true},
      {"replaced by a later open",
       [this] {
         auto first = open_session();
         // The start will name the first id while the slot holds the second, so the slot must
         // survive the refusal.
         open_session();
         return first;
       },
       "expired", true},
      {"idle for 900 s",
       [this] {
         auto s = open_session();
         move(900s);
         return s;
       },
       "expired", false},
      {"the provider switched",
       [this] {
         auto s = open_session();
         // The settings file is changed directly, without a command that could close the session,
         // so the start itself has to notice that the provider differs.
         auto prefs = prefs::load_prefs(app.shell().folders().config);
         prefs.ai_provider = "openai";
         EXPECT_TRUE(prefs::save_prefs(app.shell().folders().config, prefs));
         return s;
       },
       "expired", false},
      {"closed",
       [this] {
         auto s = open_session();
         EXPECT_TRUE(call("ai_continue_close", {{"session", s}}).ok);
         return s;
       },
       "expired", false},
      {"AI switched off",
       [this] {
         auto s = open_session();
         EXPECT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
         return s;
       },
       "expired", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what earlier cases did to the settings. The switch comes first because the settings
    // are loaded afterwards; saving a copy loaded before it would turn AI off again.
    ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", true}}}}).ok);
    auto prefs = prefs::load_prefs(app.shell().folders().config);
    prefs.ai_provider = "deepseek";
    ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, prefs));
    model = gated_model();
    // Runs after the new model is in place, since most cases open their session in here.
    const std::string session = c.prepare();
    auto run = start(session, "r-1");
    auto got = await(run);
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value, Json({{"status", c.status}}));
    EXPECT_EQ(model->calls, 0);
    EXPECT_EQ(session_open(), c.slot_after);
  }
}

TEST_F(ContinueCommands, AStopForAnotherRequestReplacesTheRecordedOneAndA899SecondPauseIsAdmitted) {
  const std::string session = open_session();
  ASSERT_TRUE(call("ai_continue_stop", {{"session", session}, {"requestId", "r-1"}}).ok);
  // Only the latest stop is remembered, so this one releases r-1, which can then start and finish
  // normally.
  ASSERT_TRUE(call("ai_continue_stop", {{"session", session}, {"requestId", "r-2"}}).ok);
  // One second short of the limit at which an idle session expires.
  move(899s);
  auto run = start(session, "r-1");
  auto got = await(run);
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "done");
  EXPECT_EQ(model->calls, 1);
  // A stop or close with a stale id changes nothing.
  ASSERT_TRUE(call("ai_continue_close", {{"session", session + "0"}}).ok);
  EXPECT_TRUE(session_open());
}

TEST_F(ContinueCommands, ASecondStartCancelsTheFirstAndPiecesGoOnlyToTheirWindow) {
  // The second window subscribes as well. Otherwise finding no pieces there would prove nothing,
  // as a window that does not listen gets none anyway.
  ASSERT_TRUE(app.call("orb", "plugin:event|listen", {{"event", "ai-continue://delta"}}).ok);
  // Holds each run after its first piece; both runs share this model and its gate.
  model->allowed = 1;
  const std::string session = open_session();
  auto first = start(session, "r-1");
  // Waiting for the piece makes sure the first run has text, so its cancellation is reported as
  // interrupted.
  ASSERT_EQ(deltas("r-1", 1), std::vector<std::string>{kPieceA});
  auto second = start(session, "r-2");
  // The first run is awaited while the gate is still shut, so it can end only through the second
  // start and not by finishing.
  auto one = await(first);
  ASSERT_TRUE(one.ok) << one.value.dump();
  EXPECT_EQ(one.value["status"], "interrupted");
  EXPECT_EQ(one.value["reason"], "cancelled");
  model->allowed = 1000;
  auto two = await(second);
  ASSERT_TRUE(two.ok) << two.value.dump();
  EXPECT_EQ(two.value["status"], "done");
  EXPECT_EQ(deltas("r-2", 2), (std::vector<std::string>{kPieceA, kPieceB}));
  // Delivered in order with the main window's, so none is still on its way.
  EXPECT_TRUE(deltas("r-1", 0, "orb").empty());
  EXPECT_TRUE(deltas("r-2", 0, "orb").empty());
  // The second run of the chapter took its row over.
  EXPECT_EQ(recovery_texts(), std::vector<std::string>{kPieceA + kPieceB});
}

// Uses the same session and the same events as a continuation but writes no recovery row, and its
// token limit is a fixed 400 that does not follow the target length.
TEST_F(ContinueCommands, AFrameDetailStreamsButKeepsNothing) {
  // The second piece carries two lines, so the three items of the answer come from joining pieces
  // and not from counting them.
  model->pieces = {"1. 叩门\n", "2. 对峙\n3. 离去\n"};
  const std::string session = open_session();
  auto run = start(session, "d-1", "ai_frame_detail_start", request({{"rewrite", true}}));
  auto got = await(run);
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "done");
  EXPECT_EQ(got.value["text"], "1. 叩门\n2. 对峙\n3. 离去\n");
  EXPECT_EQ(got.value["guard"]["length"], Json({{"kind", "ok"}}));
  EXPECT_EQ(deltas("d-1", 2).size(), 2u);
  EXPECT_TRUE(recovery_texts().empty());
  ASSERT_EQ(model->seen().size(), 1u);
  EXPECT_EQ(model->seen()[0].max_tokens, 400u);
}

TEST_F(ContinueCommands, AFailedFinalSaveStillAnswersThePaidTextWithItsError) {
  // Makes each insert into the recovery table fail while the rest of the book stays writable.
  side(
      "CREATE TRIGGER no_keep BEFORE INSERT ON ai_continue_recoveries "
      "BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
  const std::string session = open_session();
  auto run = start(session, "r-1");
  auto got = await(run);
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "done");
  EXPECT_EQ(got.value["text"], kPieceA + kPieceB);
  // The save error travels beside the text instead of replacing it: the status stays done, and the
  // message carries the database's own words.
  ASSERT_TRUE(got.value.contains("recoveryError")) << got.value.dump();
  EXPECT_NE(got.value["recoveryError"].get<std::string>().find("磁盘已满"), std::string::npos);
  EXPECT_TRUE(recovery_texts().empty());
}

// The replay a run reports is the one its strip may cut, once; the same
// record with other spans is refused and the row stays as the run left it.
TEST_F(ContinueCommands, TheReplayARunReportedIsStrippedOnceAndNoOther) {
  // The chapter again, then as much new text: a replay of the text before the cursor.
  const std::string fresh = "她推开窗——看见院子里站着一个人……灯！";
  // The first 11 characters repeat the chapter word for word, which is what the run's guard has to
  // report as a replay.
  model->pieces = {kChapterText, fresh};
  const std::string session = open_session();
  auto run = start(session, "r-1");
  auto got = await(run);
  ASSERT_TRUE(got.ok) << got.value.dump();
  ASSERT_EQ(got.value["status"], "done");
  ASSERT_TRUE(got.value["guard"]["replay"].is_object()) << got.value.dump();
  // What the page sends back: its own frame record beside the run's guard.
  Json candidate = {{"requestId", "r-1"},
                    {"text", got.value["text"]},
                    {"guard", got.value["guard"]},
                    {"receipt", got.value["receipt"]},
                    {"mode", "frame"},
                    {"frame",
                     {{"frameId", "f-new"},
                      {"targetChars", 100},
                      {"deltaChars", 100},
                      {"scope", "full"},
                      {"hasNote", false}}}};
  // Sends a candidate through the real command; the checks below differ only in what the candidate
  // claims.
  const auto strip = [&](const Json& c) {
    return call("ai_continue_strip_replay", {{"chapterId", 41}, {"candidate", c}});
  };
  // Everything but the span matches the run's record, so the refusal can come only from comparing
  // the ranges with those the run reported.
  Json forged = candidate;
  forged["guard"]["replay"]["ranges"] = {{0, 30}};
  auto refused = strip(forged);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "这段续写的重复提示已失效，没有改动。请重新打开这段续写再试。");
  EXPECT_EQ(recovery_texts(), std::vector<std::string>{kChapterText + fresh});
  auto stripped = strip(candidate);
  ASSERT_TRUE(stripped.ok) << stripped.value.dump();
  // The repeated chapter text is cut from the front and the new text remains, in the answer and in
  // the saved row alike.
  EXPECT_EQ(stripped.value["text"], fresh);
  EXPECT_EQ(recovery_texts(), std::vector<std::string>{fresh});
  // The same candidate no longer matches the row, which has already been cut, so a repeated click
  // cannot remove more text.
  EXPECT_FALSE(strip(candidate).ok);
  EXPECT_EQ(recovery_texts(), std::vector<std::string>{fresh});
}

// Requests that do not fit the book fail as commands, unlike the expired or cancelled starts
// above, which are answered with a status.
TEST_F(ContinueCommands, BookRefusalsComeBeforeAnyCall) {
  const std::string session = open_session();
  struct Case {
    const char* what;
    Json request;
    std::int64_t draft;
    std::string error;
  };
  // Offset 99 lies far past the 11 units of the chapter. The targets 0 and 20001 are refused with
  // the same message.
  const Case cases[] = {
      {"stale text", request({{"baseText", "别的"}}), 1, "正文刚有改动，请再按一次续写。"},
      {"inside nothing", request({{"insertOffset", 99}}), 1, "框架末尾已有变化，请重新续写。"},
      {"target 0", request({{"targetChars", 0}}), 1, "框架目标总长无效。"},
      {"target 20001", request({{"targetChars", 20001}}), 1, "框架目标总长无效。"},
      {"another draft", request(), 7, "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The arguments are built by hand because start() always sends the default draft.
    auto args = base(c.draft);
    args.update(
        {{"session", session}, {"requestId", "r-x"}, {"request", c.request}, {"acceptedFen", 9}});
    auto got = app.call("main", "ai_continue_start", args);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, c.error);
  }
  // No run starts without the price the author accepted.
  for (const Json& accepted : {Json(), Json(-1), Json("9")}) {
    SCOPED_TRACE(accepted.dump());
    auto args = base();
    args.update({{"session", session}, {"requestId", "r-x"}, {"request", request()}});
    // The null entry stands for leaving the member out altogether.
    if (!accepted.is_null()) args["acceptedFen"] = accepted;
    auto got = app.call("main", "ai_frame_detail_start", args);
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.value.get<std::string>().find("acceptedFen"), std::string::npos) << got.value;
  }
  // After all these refusals the session is still open and the model untouched, so the author can
  // correct the request and go on.
  EXPECT_EQ(model->calls, 0);
  EXPECT_TRUE(session_open());
  EXPECT_TRUE(recovery_texts().empty());
}

}  // namespace
}  // namespace quillstead::commands::continue_commands_test
