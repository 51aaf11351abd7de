// The companion's turn, budget and cancel commands through the command bridge
// on a session whose client is a scripted tool model: each outcome of a
// round, a round held until the test lets it go, and the checks that refuse
// a turn before any model call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "llm/sessions.h"
#include "llm/tools.h"
#include "session/app_state.h"
#include "support/book_commands.h"

namespace quillstead::commands::vidozod_turn_test {
namespace {

using ai::llm::LlmError;
using ai::llm::LlmResult;
using ai::llm::ToolRoundAnswer;
using json::Json;
using namespace std::chrono_literals;

// Answers rounds from a queue; while `hold` is set a round waits until it is
// cleared or the round is abandoned.
class ToolModel final : public ai::llm::LlmProvider {
 public:
  // Atomic because the test thread sets it while `tool_round` reads it on the thread that serves
  // the turn. Set it before the turn starts, or the round may already be past the wait.
  std::atomic<bool> hold{false};
  // Mutable because `tool_round` is const. It goes up on entry, before the wait, so a count of 1
  // means that a round has reached the model, not that it was answered.
  mutable std::atomic<int> calls{0};
  mutable std::atomic<int> abandoned{0};

  // `booked`: the usage a metered client would book and report for the round.
  void queue(LlmResult<ToolRoundAnswer> answer, std::optional<ai::llm::TokenUsage> booked = {}) {
    std::lock_guard lock(mutex_);
    answers_.push_back({std::move(answer), booked});
  }
  // Polls in steps of a millisecond, 5,000 at the most, and then answers false, so a round that
  // does not start fails the test after some five seconds and does not hang it.
  bool called(int n) const {
    for (int i = 0; i < 5000 && calls < n; ++i) std::this_thread::sleep_for(1ms);
    return calls >= n;
  }

  std::string_view name() const override { return "DeepSeek"; }
  ai::llm::PriceTriple prices() const override { return {40, 2000, 8000}; }
  LlmResult<std::monostate> check_account(const ai::llm::CallContext&) const override {
    return std::monostate{};
  }
  LlmResult<ai::llm::ChatAnswer> chat_stream(ai::llm::ChatRequest, ai::llm::DeltaCallback,
                                             const ai::llm::CallContext&) const override {
    return std::unexpected(LlmError::refused());
  }
  LlmResult<ai::llm::ChatAnswer> chat_with_retry(ai::llm::ChatRequest,
                                                 const ai::llm::CallContext&) const override {
    return std::unexpected(LlmError::refused());
  }
  LlmResult<ToolRoundAnswer> tool_round(ai::llm::ToolRound,
                                        const ai::llm::CallContext& ctx) const override {
    ++calls;
    while (hold && !ctx.abandoned()) std::this_thread::sleep_for(1ms);
    // Checked after the loop, so an abandoned round ends as abandoned even if `hold` was cleared
    // meanwhile. It takes nothing from the queue and reports no usage.
    if (ctx.abandoned()) {
      ++abandoned;
      return std::unexpected(LlmError::network("abandoned"));
    }
    std::lock_guard lock(mutex_);
    // `front()` on an empty deque is undefined, so a round that no test queued an answer for comes
    // back as a server error instead.
    if (answers_.empty()) return std::unexpected(LlmError::server(500));
    auto next = std::move(answers_.front());
    answers_.pop_front();
    // Reports the entry's `booked` alone. The usage inside an answer is left for the caller to
    // charge, which is why the successful cases below queue no booking and still expect a spend.
    if (next.booked) ctx.report(*next.booked);
    // `next.answer` is a member of a local, which a plain return would copy; the move avoids that.
    return std::move(next.answer);
  }
  LlmResult<ai::llm::ChatAnswer> chat(ai::llm::ChatRequest,
                                      const ai::llm::CallContext&) const override {
    return std::unexpected(LlmError::refused());
  }

 private:
  mutable std::mutex mutex_;
  struct Queued {
    LlmResult<ToolRoundAnswer> answer;
    std::optional<ai::llm::TokenUsage> booked;
  };
  mutable std::deque<Queued> answers_;
};

// One user message "你好": its measure text is 41 bytes, so the reserve is
// (41 + 16 + 1024) × 2,000 + 1024 × 8,000.
const Json kInput = {{"messages", {{{"role", "user"}, {"content", "你好"}}}},
                     {"tools", Json::array()}};
// That is 1,081 × 2,000 + 8,192,000 = 10,354,000 units, or 0.010354 yuan at 1e9 units to the yuan.
// The budget and cancel tests need the exact sum, so another text in `kInput` calls for another
// number here.
constexpr std::uint64_t kReserve = (41 + 16 + 1024) * 2000 + 1024 * 8000;

// Puts a session with the scripted model straight into the open book's slot, so these tests need
// neither a stored key nor `vidozod_open`. Each test starts with its own model and nothing spent.
class CompanionTurn : public quillstead::testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    std::lock_guard lock(state().book_slot.mutex);
    id = ai::llm::place_vidozod_session(state().book_slot.value->companion_session,
                                        ai::llm::Service::DeepSeek, model, true)
             .id;
  }
  session::AppState& state() { return app.shell().state<session::AppState>(); }
  // Takes no lock itself: callers hold `book_slot.mutex` for as long as they use the reference. It
  // dereferences the book and the session unchecked, so both must exist, which is no longer so
  // after `close_book`.
  ai::llm::VidozodSession& companion() { return *state().book_slot.value->companion_session; }
  void set_spent(std::uint64_t spent) {
    std::lock_guard lock(state().book_slot.mutex);
    companion().spent = spent;
  }
  quillstead::testing::Answer turn(const Json& input = kInput) {
    return call("vidozod_turn", {{"sessionId", id}, {"input", input}});
  }
  std::future<quillstead::testing::Answer> turn_later() {
    // The launch policy matters: a deferred task would not start before `get()`, and the wait for
    // the model's first call would run out.
    return std::async(std::launch::async, [this] { return turn(); });
  }
  // Builds the whole balance object, so a comparison also fails on a missing or additional key.
  // The limit defaults to the 1 yuan that a new session has.
  Json balance(double spent, double estimated = 0, double limit = 1) {
    return {{"id", id}, {"spentYuan", spent}, {"estimatedYuan", estimated}, {"limitYuan", limit}};
  }

  // Shared with the session, so the test can queue answers and read the counters while the session
  // uses the same object.
  std::shared_ptr<ToolModel> model = std::make_shared<ToolModel>();
  std::uint64_t id = 0;
};

TEST_F(CompanionTurn, EachOutcomeOfTheRoundIsAnsweredWithTheNewBalance) {
  struct Case {
    const char* what;
    LlmResult<ToolRoundAnswer> outcome;
    Json reply;
    Json error;
    double spent;
    double estimated;
    std::optional<ai::llm::TokenUsage> booked = {};
  };
  // Usage is given as cache hit, cache miss and output, priced at 40, 2,000 and 8,000. The first
  // case costs 1,000 × 40 + 2,000 × 2,000 + 300 × 8,000 = 6,440,000 units, which is 0.00644 yuan.
  const Case cases[] = {
      {"text and two calls",
       ToolRoundAnswer{"",
                       {{"a", "function", {"search_text", R"({"q":"林照"})"}},
                        {"b", "function", {"get_chapter", R"({"id":4})"}}},
                       {1000, 2000, 300},
                       false},
       {{"content", ""},
        {"tool_calls",
         {{{"id", "a"},
           {"type", "function"},
           {"function", {{"name", "search_text"}, {"arguments", R"({"q":"林照"})"}}}},
          {{"id", "b"},
           {"type", "function"},
           {"function", {{"name", "get_chapter"}, {"arguments", R"({"id":4})"}}}}}},
        {"usage", {{"cacheHit", 1000}, {"cacheMiss", 2000}, {"output", 300}}},
        {"truncated", false}},
       nullptr,
       0.00644,
       0},
      {"cut at the length limit",
       ToolRoundAnswer{"写到一半", {}, {0, 10, 1024}, true},
       {{"content", "写到一半"},
        {"tool_calls", Json::array()},
        {"usage", {{"cacheHit", 0}, {"cacheMiss", 10}, {"output", 1024}}},
        {"truncated", true}},
       nullptr,
       (10 * 2000 + 1024 * 8000) / 1e9,
       0},
      {"refused",
       ToolRoundAnswer{std::string(ai::llm::kRefusedToolAnswer), {}, {}, false},
       {{"content", "服务商未能回答这条消息。"},
        {"tool_calls", Json::array()},
        {"usage", {{"cacheHit", 0}, {"cacheMiss", 0}, {"output", 0}}},
        {"truncated", false}},
       nullptr,
       0,
       0},
      {"rate limited", std::unexpected(LlmError::rate_limited()), nullptr,
       "DeepSeek 那边太忙，请稍后再试", 0, 0},
      // A failed round costs what it booked into the day's spend, and no reserve.
      {"unusable reply", std::unexpected(LlmError::malformed("too long")), nullptr,
       "没有收到vu的完整回复，请调整提问后再试", (500 * 2000 + 20 * 8000) / 1e9, 0,
       ai::llm::TokenUsage{0, 500, 20}},
      {"unusable reply that booked nothing", std::unexpected(LlmError::malformed("html")), nullptr,
       "没有收到vu的完整回复，请调整提问后再试", 0, 0},
      {"connection lost", std::unexpected(LlmError::network("reset")), nullptr,
       "连不上 DeepSeek，请检查网络后再试", 0, 0},
  };
  for (const auto& c : cases) {
    // All cases share one session, so spend and estimate go back to zero before each. `set_spent`
    // locks the mutex itself, so it has to stay outside the block that locks it again.
    set_spent(0);
    {
      std::lock_guard lock(state().book_slot.mutex);
      companion().estimated = 0;
    }
    model->queue(c.outcome, c.booked);
    auto got = turn();
    // A failed round is still a command that succeeded: the failure's text stands in `error` next
    // to a null `reply`, and the balance comes along either way.
    ASSERT_TRUE(got.ok) << c.what << ": " << got.value.dump();
    EXPECT_EQ(got.value["reply"], c.reply) << c.what;
    EXPECT_EQ(got.value["error"], c.error) << c.what;
    EXPECT_EQ(got.value["budgetExceeded"], false) << c.what;
    EXPECT_DOUBLE_EQ(got.value["balance"]["spentYuan"].get<double>(), c.spent) << c.what;
    EXPECT_DOUBLE_EQ(got.value["balance"]["estimatedYuan"].get<double>(), c.estimated) << c.what;
  }
}

TEST_F(CompanionTurn, ATurnOverTheBudgetIsNotSentUntilTheBudgetIsRaised) {
  // Leaves room for one unit less than the reserve: 989,646,001 spent plus 10,354,000 makes
  // 1,000,000,001, one past the limit of 1 yuan. Without the + 1 the sum would land exactly on the
  // limit.
  set_spent(1'000'000'000 - kReserve + 1);
  auto refused = turn();
  ASSERT_TRUE(refused.ok) << refused.value.dump();
  EXPECT_EQ(refused.value["budgetExceeded"], true);
  EXPECT_EQ(refused.value["reply"], nullptr);
  EXPECT_EQ(refused.value["error"], nullptr);
  EXPECT_EQ(model->calls, 0);

  auto raised = call("vidozod_extend", {{"sessionId", id}});
  ASSERT_TRUE(raised.ok) << raised.value.dump();
  EXPECT_EQ(raised.value["limitYuan"], 2.0);
  model->queue(ToolRoundAnswer{"好", {}, {}, false});
  // The same input and the same spend as before; the raised limit alone lets it through.
  auto sent = turn();
  ASSERT_TRUE(sent.ok) << sent.value.dump();
  EXPECT_EQ(sent.value["reply"]["content"], "好");
  EXPECT_EQ(model->calls, 1);
}

TEST_F(CompanionTurn, ACancelDuringTheRoundChargesTheReserveOnce) {
  model->hold = true;
  auto waiting = turn_later();
  // The second turn and the cancel must find the first round in flight, so the test goes on once
  // the model has counted the call.
  ASSERT_TRUE(model->called(1));
  auto second = turn();
  EXPECT_EQ(second.value, "vu正在处理上一条消息");

  auto cancelled = call("vidozod_cancel", {{"sessionId", id}});
  ASSERT_TRUE(cancelled.ok) << cancelled.value.dump();
  const double reserve = kReserve / 1e9;
  // The usage of a stopped round is unknown, so its whole reserve of 0.010354 yuan counts as spent
  // and is also shown as estimated.
  EXPECT_EQ(cancelled.value, balance(reserve, reserve));
  // `hold` is still set here: the waiting turn ends by the cancel, not because the model answered.
  auto got = waiting.get();
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["error"], "vu已停止");
  EXPECT_EQ(got.value["balance"], balance(reserve, reserve));
  // The round may notice that it was abandoned later than the turn answers, so the counter gets up
  // to 1,000 short waits before it is compared.
  for (int i = 0; i < 1000 && model->abandoned == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(model->abandoned, 1);
  // A second cancel finds the session idle.
  EXPECT_EQ(call("vidozod_cancel", {{"sessionId", id}}).value, balance(reserve, reserve));
}

TEST_F(CompanionTurn, ClosingTheBookEndsAWaitingTurn) {
  model->hold = true;
  auto waiting = turn_later();
  ASSERT_TRUE(model->called(1));
  ASSERT_TRUE(app.call("main", "close_book").ok);
  auto got = waiting.get();
  // Unlike a cancel, which answers ok with a text in `error`, a close fails the command itself,
  // and the value is the bare text.
  EXPECT_FALSE(got.ok);
  // The close drops the session before the book: a turn that wakes in
  // between finds its session gone, one that wakes later no book.
  const auto text = got.value.get<std::string>();
  EXPECT_TRUE(text == "还没有打开任何书" || text == "vu会话已结束，请重新发送") << text;
}

TEST_F(CompanionTurn, RefusedTurnsCallNoModelAndChangeNothing) {
  Json developer = kInput;
  developer["messages"][0]["role"] = "developer";
  Json many = {{"messages", Json::array()}, {"tools", Json::array()}};
  for (int i = 0; i < 97; ++i) many["messages"].push_back({{"role", "user"}, {"content", "x"}});
  struct Case {
    const char* what;
    Json args;
    // Sent as the active draft. The book's own draft is 1, so 2 stands for a page that still shows
    // another draft.
    std::int64_t draft;
    std::string text;
  };
  const Case cases[] = {
      {"developer role",
       {{"sessionId", id}, {"input", developer}},
       1,
       "invalid args `input` for command `vidozod_turn`: unknown variant `developer`, expected "
       "one of `system`, `user`, `assistant`, `tool`"},
      {"97 messages", {{"sessionId", id}, {"input", many}}, 1, "vu的对话太长，请开启新对话"},
      {"another session",
       {{"sessionId", id + 1}, {"input", kInput}},
       1,
       "vu会话已结束，请重新发送"},
      {"another draft",
       {{"sessionId", id}, {"input", kInput}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"negative id",
       {{"sessionId", -1}, {"input", kInput}},
       1,
       "invalid args `sessionId` for command `vidozod_turn`: invalid value: integer `-1`, "
       "expected u64"},
  };
  for (const auto& c : cases) {
    auto got = call("vidozod_turn", c.args, c.draft);
    EXPECT_FALSE(got.ok) << c.what;
    EXPECT_EQ(got.value, c.text) << c.what;
  }
  // Goes through `app.call` so that it can name another book file; the ids are right, and the path
  // alone gets the turn refused.
  auto other = app.call("main", "vidozod_turn",
                        {{"bookPath", (books / "别的.dirad").string()},
                         {"activeDraftId", 1},
                         {"sessionId", id},
                         {"input", kInput}});
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(model->calls, 0);
  std::lock_guard lock(state().book_slot.mutex);
  // The counter shows that the refused turns were not even begun, beyond having cost nothing.
  EXPECT_EQ(companion().turn_counter, 0u);
  EXPECT_EQ(companion().spent, 0u);
}

TEST_F(CompanionTurn, SettingsChangedSinceTheSessionRefuseTheTurn) {
  // The provider is chosen with a key of its own; the file says so directly.
  const auto prefs = app.shell().folders().config / "prefs.json";
  std::filesystem::create_directories(prefs.parent_path());
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next turn runs.
  std::ofstream(prefs) << R"({"aiProvider":"openai"})";
  EXPECT_EQ(turn().value, "AI 服务商已切换，请重新发起对话");
  ASSERT_TRUE(call("update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
  EXPECT_EQ(turn().value, "AI 已关闭，可以在设置里重新打开");
  EXPECT_EQ(model->calls, 0);
}

TEST_F(CompanionTurn, ExtendAndCancelNameTheSession) {
  for (const char* cmd : {"vidozod_extend", "vidozod_cancel"}) {
    EXPECT_EQ(call(cmd, {{"sessionId", id + 7}}).value, "vu会话已结束，请重新发送") << cmd;
    auto other =
        app.call("main", cmd, {{"bookPath", (books / "别的.dirad").string()}, {"sessionId", id}});
    EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消") << cmd;
  }
  // Each raise adds 1 yuan to the limit. Arriving at exactly 2 and then 3 also shows that the
  // refused raises above left the limit alone, and cancelling an idle session charges nothing.
  EXPECT_EQ(call("vidozod_extend", {{"sessionId", id}}).value, balance(0, 0, 2));
  EXPECT_EQ(call("vidozod_extend", {{"sessionId", id}}).value, balance(0, 0, 3));
  EXPECT_EQ(call("vidozod_cancel", {{"sessionId", id}}).value, balance(0, 0, 3));
}

// Opening through the bridge with the key store of the headless shell.
class CompanionOpen : public quillstead::testing::BookCommandsTest {
 protected:
  quillstead::testing::Answer open(const std::string& provider, bool reset = false) {
    return call("vidozod_open", {{"provider", provider}, {"reset", reset}});
  }
};

TEST_F(CompanionOpen, TheSettingsAndTheKeyDecideBeforeTheSessionIsTouched) {
  EXPECT_EQ(open("deepseek").value, "请先在设置里配置 DeepSeek 的 API Key");
  // No key is stored for any provider yet, and still the answer is about the provider: that
  // comparison comes before the look for a key.
  EXPECT_EQ(open("OpenAI").value, "AI 服务商已切换，请确认新服务商后重新发送");
  EXPECT_EQ(open("openai").value, "AI 服务商已切换，请确认新服务商后重新发送");
  ASSERT_TRUE(app.shell().credentials().write("com.quillstead.desktop/DeepSeek", "sk-stored"));
  auto first = open("deepseek");
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["limitYuan"], 1.0);
  EXPECT_EQ(open("deepseek").value, first.value);  // kept
  auto fresh = open("deepseek", true);
  ASSERT_TRUE(fresh.ok) << fresh.value.dump();
  // A reset replaces the session under the next id, while the open without it returned the first
  // session unchanged.
  EXPECT_EQ(fresh.value["id"], first.value["id"].get<std::uint64_t>() + 1);
  EXPECT_EQ(call("vidozod_open", {{"provider", "deepseek"}, {"reset", false}}, 2).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");

  ASSERT_TRUE(call("update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
  EXPECT_EQ(open("deepseek", true).value, "AI 已关闭，可以在设置里重新打开");
  auto& state = app.shell().state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  // The refused reset must not have dropped the session: the slot still holds the one made before
  // AI was switched off.
  EXPECT_EQ(state.book_slot.value->companion_session->id, fresh.value["id"].get<std::uint64_t>());
}

}  // namespace
}  // namespace quillstead::commands::vidozod_turn_test
