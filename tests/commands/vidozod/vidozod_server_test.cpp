// The companion through the real host program against the fake model server
// on 127.0.0.1: a session opened on the stored key, a turn with two tool
// calls and its cost, the budget run out and raised, a cancel while the
// service holds the answer, the search paged through the book, and a
// conversation kept across a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "db/sqlite.h"
#include "json/value.h"
#include "servers/fake_model_server.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace quillstead::commands::vidozod_server_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;
using quillstead::testing::HostAnswer;
using quillstead::testing::HostProcess;

// One user message and no tools. Json::array() is needed for tools, as empty braces would give
// null instead of an empty list.
Json user_input(const std::string& text) {
  return {{"messages", {{{"role", "user"}, {"content", text}}}}, {"tools", Json::array()}};
}

class CompanionOnHost : public ::testing::Test {
 protected:
  // The order matters: the host gets the server's address and certificate file on its command
  // line, so both must exist before it starts, and the book and key are saved through the running
  // host.
  void SetUp() override {
    auto started = quillstead::testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ASSERT_TRUE(server->save_ca(ca));
    start_host();
    auto made = host->call("create_book", {{"path", book.string()}, {"title", "长夜"}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    auto key =
        host->call("ai_save_key",
                   {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", false}});
    ASSERT_TRUE(key.ok) << key.value.dump();
  }
  void start_host() {
    // Ends the running host before the next one is created on the same folder; the assignment
    // alone would build the new process while the old one still lived.
    host.reset();
    host = std::make_unique<HostProcess>(
        dir.path(),
        std::vector<std::string>{"--llm-base", server->base_url(), "--llm-ca", ca.string()});
    ASSERT_TRUE(host->started());
  }
  HostAnswer call(const std::string& cmd, Json extra = Json::object()) {
    Json args = {{"bookPath", book.string()}, {"activeDraftId", 1}};
    // Keys in extra replace the defaults of the same name.
    args.update(extra);
    return host->call(cmd, args);
  }
  // Session 1 is the id the first vidozod_open of a test gets, so a test opens a session before it
  // takes a turn.
  HostAnswer turn(const Json& input) {
    return call("vidozod_turn", {{"sessionId", 1}, {"input", input}});
  }
  std::size_t chat_requests() {
    std::size_t n = 0;
    for (const auto& r : server->requests()) n += r.target == "/chat/completions";
    return n;
  }

  // dir comes first because ca and book are built from it. Members are destroyed in reverse, so
  // the host ends before the server, and the folder goes last.
  quillstead::testing::TempDir dir;
  fs::path ca = dir.path() / "ca.pem";
  fs::path book = dir.path() / "长夜.dirad";
  std::unique_ptr<quillstead::testing::FakeModelServer> server;
  std::unique_ptr<HostProcess> host;
};

TEST_F(CompanionOnHost, ATurnAnswersTheModelsCallsWithTheirCost) {
  auto opened = call("vidozod_open", {{"provider", "deepseek"}, {"reset", false}});
  ASSERT_TRUE(opened.ok) << opened.value.dump();
  EXPECT_EQ(opened.value.dump(), R"({"estimatedYuan":0.0,"id":1,"limitYuan":1.0,"spentYuan":0.0})");

  ASSERT_TRUE(server->script(
      {{"route", "chat"},
       {"chat",
        {{"content", "我先查一下。"},
         {"toolCalls",
          {{{"id", "c1"}, {"name", "search_text"}, {"arguments", R"({"query":"林照"})"}},
           {{"id", "c2"}, {"name", "get_chapter"}, {"arguments", R"({"chapterId":1})"}}}},
         {"usage", {{"hit", 10}, {"miss", 20}, {"output", 30}}}}}}));
  Json input = user_input("林照第一次出场是哪一章？");
  input["tools"].push_back({{"name", "search_text"},
                            {"description", "在书中找一段文字"},
                            {"inputSchema", {{"type", "object"}}}});
  auto got = turn(input);
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["reply"]["content"], "我先查一下。");
  ASSERT_EQ(got.value["reply"]["tool_calls"].size(), 2u);
  // The scripted call is flat; the answer nests name and arguments under function and keeps the
  // arguments as a JSON string, not an object.
  EXPECT_EQ(got.value["reply"]["tool_calls"][1],
            Json({{"id", "c2"},
                  {"type", "function"},
                  {"function", {{"name", "get_chapter"}, {"arguments", R"({"chapterId":1})"}}}}));
  EXPECT_EQ(got.value["error"], nullptr);
  // Prices are in billionths of a yuan per token: 10 cached at 40, 20 uncached at 2000 and 30
  // output at 8000 give 400 + 40,000 + 240,000 = 280,400, or 0.0002804 yuan.
  EXPECT_DOUBLE_EQ(got.value["balance"]["spentYuan"].get<double>(),
                   (10 * 40 + 20 * 2000 + 30 * 8000) / 1e9);
  EXPECT_EQ(got.value["balance"]["estimatedYuan"], 0.0);

  // The request carried the conversation, the tool and the round's limit.
  Json body;
  for (const auto& r : server->requests())
    if (r.target == "/chat/completions") body = Json::parse(r.body);
  EXPECT_EQ(body["max_tokens"], 1024);
  EXPECT_EQ(body["tools"][0]["function"]["name"], "search_text");
  EXPECT_EQ(body["messages"][0]["content"], "林照第一次出场是哪一章？");
}

TEST_F(CompanionOnHost, ARunOutBudgetIsRaisedByExtending) {
  ASSERT_TRUE(call("vidozod_open", {{"provider", "deepseek"}, {"reset", false}}).ok);
  // About 0.1 yuan of reserve a turn, and 0.09 yuan spent by each.
  const Json big = user_input(std::string(45'000, 'x'));
  const Json costly = {
      {"route", "chat"},
      {"chat", {{"content", "读完了"}, {"usage", {{"hit", 0}, {"miss", 45'000}, {"output", 0}}}}}};
  // Each turn costs 45,000 x 2000 billionths, 0.09 yuan. Before the tenth, 0.81 spent plus a
  // reserve of about 0.1 still fits the limit of 1; after it, 0.9 plus a reserve slightly above
  // 0.1 does not.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(server->script(costly));
    auto read = turn(big);
    ASSERT_TRUE(read.ok) << read.value.dump();
    EXPECT_EQ(read.value["reply"]["content"], "读完了") << read.value.dump();
  }
  // A refusal is a successful answer with budgetExceeded set. It is made before anything is sent,
  // so the server's count stays at 10 and the spent sum at 0.9.
  auto refused = turn(big);
  ASSERT_TRUE(refused.ok) << refused.value.dump();
  EXPECT_EQ(refused.value["budgetExceeded"], true);
  EXPECT_EQ(refused.value["reply"], nullptr);
  EXPECT_NEAR(refused.value["balance"]["spentYuan"].get<double>(), 0.9, 1e-9);
  EXPECT_EQ(chat_requests(), 10u);

  // The limit goes from 1 to 2 yuan, which leaves room for the same turn that was just refused.
  auto raised = call("vidozod_extend", {{"sessionId", 1}});
  ASSERT_TRUE(raised.ok) << raised.value.dump();
  EXPECT_EQ(raised.value["limitYuan"], 2.0);
  ASSERT_TRUE(server->script(
      {{"route", "chat"},
       {"chat", {{"content", "好了"}, {"usage", {{"hit", 0}, {"miss", 50}, {"output", 2}}}}}}));
  auto sent = turn(big);
  ASSERT_TRUE(sent.ok) << sent.value.dump();
  EXPECT_EQ(sent.value["reply"]["content"], "好了") << sent.value.dump();
  EXPECT_EQ(sent.value["budgetExceeded"], false);
}

// What a failed round costs the session is what it cost the day's spend:
// nothing where no usage came back, the usage where one did.
TEST_F(CompanionOnHost, AFailedRoundCostsTheSessionWhatTheDaysSpendBooked) {
  ASSERT_TRUE(call("vidozod_open", {{"provider", "deepseek"}, {"reset", false}}).ok);
  // The type is tool where function is expected, so the reply is rejected, but its usage is
  // readable. It names no cached share, and all 100 prompt tokens are charged at the uncached
  // price: 200,000 + 160,000 = 360,000 billionths.
  const Json unknown_call = {{"choices",
                              {{{"message",
                                 {{"content", nullptr},
                                  {"tool_calls",
                                   {{{"id", "a"},
                                     {"type", "tool"},
                                     {"function", {{"name", "f"}, {"arguments", "{}"}}}}}}}},
                                {"finish_reason", "tool_calls"}}}},
                             {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}}}};
  struct Case {
    const char* what;
    Json reply;
    std::string error;
    // In billionths of a yuan, the unit ai_spend_today answers in.
    std::int64_t cost;
  };
  // The drop comes first: curl sends a request again by itself when a
  // connection it reused closes without an answer.
  const Case cases[] = {
      {"a dropped connection",
       {{"route", "chat"}, {"drop", "beforeReply"}},
       "连不上 DeepSeek，请检查网络后再试",
       0},
      {"an HTML page",
       {{"route", "chat"},
        {"headers", {{"Content-Type", "text/html"}}},
        {"body", "<html>维护中</html>"}},
       "没有收到vu的完整回复，请调整提问后再试",
       0},
      {"a call of an unknown type",
       {{"route", "chat"}, {"json", unknown_call}},
       "没有收到vu的完整回复，请调整提问后再试",
       100 * 2000 + 20 * 8000},
  };
  double spent = 0;
  for (const auto& c : cases) {
    // The day's sum carries over from case to case, so each cost is measured as a difference.
    const std::int64_t day_before = host->call("ai_spend_today", Json::object()).value;
    ASSERT_TRUE(server->script(c.reply)) << c.what;
    auto got = turn(user_input("你好"));
    // A failed round still answers ok; its message is in error, beside the balance.
    ASSERT_TRUE(got.ok) << c.what << ": " << got.value.dump();
    EXPECT_EQ(got.value["error"], c.error) << c.what;
    const std::int64_t day = host->call("ai_spend_today", Json::object()).value;
    EXPECT_EQ(day - day_before, c.cost) << c.what;
    // The cases share one session, so the expected balance adds up over the loop.
    spent += c.cost / 1e9;
    EXPECT_DOUBLE_EQ(got.value["balance"]["spentYuan"].get<double>(), spent) << c.what;
    EXPECT_EQ(got.value["balance"]["estimatedYuan"], 0.0) << c.what;
  }
}

TEST_F(CompanionOnHost, ACancelWhileTheServiceHoldsTheAnswerChargesTheReserveOnce) {
  ASSERT_TRUE(call("vidozod_open", {{"provider", "deepseek"}, {"reset", false}}).ok);
  ASSERT_TRUE(server->script(
      {{"route", "chat"},
       {"delayMs", 1500},
       {"chat", {{"content", "迟到"}, {"usage", {{"hit", 0}, {"miss", 9}, {"output", 9}}}}}}));
  // The turn blocks until it is answered, so it runs on its own thread while this one cancels.
  auto waiting = std::async(std::launch::async, [&] { return turn(user_input("你好")); });
  // Polls until the request has reached the server, giving up after 2000 tries; an earlier cancel
  // would meet a turn that was not yet sent.
  for (int i = 0; i < 2000 && chat_requests() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(chat_requests(), 1u);
  auto cancelled = call("vidozod_cancel", {{"sessionId", 1}});
  ASSERT_TRUE(cancelled.ok) << cancelled.value.dump();
  // 1081 x 2000 + 1024 x 8000 = 10,354,000 billionths, 0.010354 yuan. The cancel comes before any
  // usage is known, so the whole reserve is booked as spent and marked as estimated.
  const double reserve = ((41 + 16 + 1024) * 2000.0 + 1024 * 8000.0) / 1e9;
  EXPECT_DOUBLE_EQ(cancelled.value["spentYuan"].get<double>(), reserve);
  EXPECT_DOUBLE_EQ(cancelled.value["estimatedYuan"].get<double>(), reserve);
  auto got = waiting.get();
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["error"], "vu已停止");
  EXPECT_EQ(got.value["balance"], cancelled.value);
  // The answer is held for 1500 ms, so by now it has come due. An unchanged balance shows that
  // neither its 9 + 9 tokens nor the second cancel added a charge.
  std::this_thread::sleep_for(1600ms);  // past the held answer
  EXPECT_EQ(call("vidozod_cancel", {{"sessionId", 1}}).value, cancelled.value);
}

TEST_F(CompanionOnHost, TheSearchPagesThroughTheBookInOrder) {
  {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("DELETE FROM chapters"));
    // sort runs against the id, from 9 for chapter 1 down to 1 for chapter 9, so following the ids
    // would give the wrong order. Each chapter holds 灯 five times, 45 in all.
    for (int i = 1; i <= 9; ++i)
      ASSERT_TRUE(c->exec("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (" +
                          std::to_string(i) + ", '第" + std::to_string(i) + "章', " +
                          std::to_string(10 - i) + ", '灯下灯下灯下灯下灯下', 1)"));
  }
  std::vector<std::int64_t> chapters;
  // A Json, so that it can take the null that marks the last page and ends the loop. With 20 hits
  // a page, 45 hits give the offsets 20, 40 and null.
  Json offset = 0;
  std::vector<Json> next;
  while (!offset.is_null()) {
    auto page = call("search_text", {{"query", "灯"}, {"offset", offset}});
    ASSERT_TRUE(page.ok) << page.value.dump();
    for (const auto& h : page.value["hits"]) chapters.push_back(h["chapterId"]);
    offset = page.value["nextOffset"];
    next.push_back(offset);
  }
  EXPECT_EQ(next, (std::vector<Json>{20, 40, nullptr}));
  ASSERT_EQ(chapters.size(), 45u);
  EXPECT_EQ(chapters.front(), 9);  // sort 1
  EXPECT_EQ(chapters.back(), 1);
  EXPECT_EQ(chapters[20], 5);  // the 21st occurrence: the first of the fifth chapter
}

TEST_F(CompanionOnHost, AConversationIsKeptAcrossARestartUntilCleared) {
  const Json entries = {{{"role", "user"}, {"text", "你好"}}, {{"role", "vu"}, {"text", "在"}}};
  ASSERT_TRUE(call("vidozod_history_save", {{"history", entries}}).ok);
  // A new process on the same folder, so the conversation can come from disk alone. The book is
  // opened again in it before the read.
  start_host();
  ASSERT_TRUE(host->call("open_book", {{"path", book.string()}}).ok);
  auto read = call("vidozod_history_read");
  ASSERT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(read.value, entries);
  ASSERT_TRUE(call("vidozod_history_save", {{"history", Json::array()}}).ok);
  EXPECT_EQ(call("vidozod_history_read").value, Json::array());
}

}  // namespace
}  // namespace quillstead::commands::vidozod_server_test
