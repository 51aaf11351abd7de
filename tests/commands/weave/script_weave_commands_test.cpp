// The script-weave analysis and its quote through the whole application on a
// real screenplay book, with the real client and a real permit against the
// fake model server; and the arc import offer's dismissal.
#include "commands/weave/script_weave_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db/sqlite.h"
#include "json/value.h"
#include "llm/providers.h"
#include "script_weave/prompts.h"
#include "servers/fake_model_server.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/deadlines.h"
#include "support/script_text.h"
#include "weave/format.h"
#include "weave/weave_docs.h"

namespace quillstead::commands::script_weave_commands_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::repeat_text;
using testing::sql_text;

// One text for three causes below: a basis that no quote gave, a scene edited after the quote, and
// a provider switched after it.
const std::string kBasisMoved = "场次或服务商已变化，请重新预估。";
const std::string kPermitRefused = "请重新打开 AI 整理并验证 API Key";
const std::string kUnreadable = "这次没有读出可用事件，请重试。";

// A reply whose usage costs exactly 1 fen at DeepSeek's prices.
Json chat_reply(const std::string& content) {
  // 500 missed tokens × 2,000 plus 1,125 output tokens × 8,000 make 10,000,000 units, the fen that
  // the spend checks below count in.
  return {
      {"route", "chat"},
      {"chat", {{"content", content}, {"usage", {{"hit", 0}, {"miss", 500}, {"output", 1125}}}}}};
}

// The event list is dumped to a string because a model's content is text; the analysis has to
// parse it again.
Json events(const Json& list) { return chat_reply(Json{{"events", list}}.dump()); }

// `track` may hold a story line's id or its title. The tests use both, along with a title that no
// line has.
Json event(const std::string& title, int from, int to, const std::string& track,
           const std::string& summary = "") {
  return {{"title", title},
          {"fromEpisode", from},
          {"toEpisode", to},
          {"track", track},
          {"summary", summary}};
}

// A screenplay draft of two short episodes with two story lines, and a model server of its own for
// each test. The commands run against it with the client they normally use.
class ScriptWeaveCommands : public testing::BookCommandsTest {
 protected:
  std::int64_t draft = 0;
  std::vector<std::int64_t> episodes;
  std::unique_ptr<testing::FakeModelServer> server;

  void SetUp() override {
    draft = make_script_book(2, episodes);
    ASSERT_NE(draft, 0);
    ASSERT_EQ(episodes.size(), 2u);
    // `script_lines` holds one entry for each line of the content, in the same order: here a
    // heading object for the first line and a plain kind for the second. The prompt checked below
    // takes 夜 and 外 from the heading's entry.
    write(episodes[0], "城门\n甲：走", R"([{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"s"])");
    write(episodes[1], "客栈\n打斗", R"([{"k":"h","sid":"s2"},"a"])");
    weave::Document d;
    d.axis_range = weave::AxisRange{0, weave::docs_testing::kDay};
    d.tracks = {{"t1", "主线", 0, false}, {"t2", "暗线", 0, false}};
    auto saved = call(
        "story_weave_save",
        {{"expectedRevision", 0}, {"document", Json::parse(weave::weave_document_text(d))}}, draft);
    ASSERT_TRUE(saved.ok) << saved.value.dump();

    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    const auto ca = app.root() / "ca.pem";
    ASSERT_TRUE(server->save_ca(ca));
    // This replacement is held outside the fixture, so `TearDown` has to take it back, or later
    // tests in the process would still be sent to this server. The certificate file lets the
    // client accept the server's TLS.
    ai::llm::replace_service_addresses(ai::llm::ServiceAddress{server->base_url(), ca.string()});
  }
  void TearDown() override { ai::llm::replace_service_addresses(std::nullopt); }

  // Writes the rows directly and not through a save command, so a test can change a scene behind
  // the back of a quote it already holds.
  void write(std::int64_t id, const std::string& content, const std::string& lines) {
    side("UPDATE chapters SET content=" + sql_text(content) + ", script_lines=" + sql_text(lines) +
         " WHERE id=" + std::to_string(id));
  }
  testing::Answer quote() { return call("story_weave_script_quote", Json::object(), draft); }
  testing::Answer analyze(const Json& basis, std::uint64_t permit) {
    return call("story_weave_script_analyze", {{"basis", basis}, {"permit", permit}}, draft);
  }
  // Saves a key and asks for a permit with it. On failure it records the error and returns 0, so
  // the caller runs on and its own checks fail too.
  std::uint64_t checked_permit() {
    auto a = app.call("main", "ai_save_key",
                      {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok && a.value.at("permit").is_number() ? a.value.at("permit").get<std::uint64_t>() : 0;
  }
  // Looks for the permit in the queue without spending it. The lock is needed because the commands
  // use the same state.
  bool permit_waits(std::uint64_t id) {
    auto& state = app.shell().state<session::AppState>();
    std::lock_guard lock(state.ai_permits.mutex);
    for (const auto& p : state.ai_permits.value.queue)
      if (p.id == id) return true;
    return false;
  }
  // Counts in the price units, 10,000,000 to the fen. A failed call gives -1, which cannot pass
  // for a day's spend.
  std::int64_t spend_today() {
    auto a = call("ai_spend_today", Json::object(), draft);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value.get<std::int64_t>() : -1;
  }
  std::vector<Json> chats() {
    std::vector<Json> out;
    // Picks out the chat calls, so whatever else reaches the server, such as a request made while
    // a key is saved, does not upset the counts.
    for (const auto& r : server->requests())
      if (r.target == "/chat/completions") out.push_back(Json::parse(r.body));
    return out;
  }
  void script(const Json& replies) {
    auto ok = server->script(replies);
    ASSERT_TRUE(ok) << ok.error();
  }
  // Enough scenes in the first episode that the second batch begins inside it.
  void two_batches() {
    // 22 scenes of a 150-character heading and a 300-character line make 9,900 characters, and
    // each heading also lists a name of 210. The tests rely on this coming to two requests, so a
    // change of the batch size may call for other numbers.
    std::string content, lines = "[";
    for (int i = 0; i < 22; ++i) {
      content += (i ? "\n" : "") + repeat_text("地", 150) + "\n" + repeat_text("字", 300);
      lines += std::string(i ? "," : "") + R"({"k":"h","sid":"s)" + std::to_string(i) +
               R"(","cs":[")" + repeat_text("名", 210) + R"("]},"a")";
    }
    write(episodes[0], content, lines + "]");
  }
};

TEST_F(ScriptWeaveCommands, QuotedScenesAreAnalysedIntoSortedEventsWithoutWritingTheBook) {
  auto q = quote();
  ASSERT_TRUE(q.ok) << q.value.dump();
  EXPECT_EQ(q.value["provider"], "DeepSeek");
  EXPECT_EQ(q.value["requests"], 1);
  EXPECT_EQ(q.value["basis"].get<std::string>().size(), 16u);
  // E = 650 + 2C for one batch of C visible characters, at DeepSeek's prices.
  const auto e = 650 + 2 * q.value["characters"].get<std::uint64_t>();
  // The input estimate is taken one and a half times, the output at 4,400 tokens, and the sum is
  // rounded up to a whole fen. With C = 20, E is 690 and 3E/2 is 1,035: 2,070,000 + 35,200,000 =
  // 37,270,000 units, so 4 fen.
  EXPECT_EQ(q.value["maxFen"], (2000 * (3 * e / 2) + 8000 * 4400 + 9'999'999) / 10'000'000);
  const auto before = bytes();
  const auto spent = spend_today();

  // Each event tests one rule. 夜渡 names its line by title and has spaces around its summary; 越界
  // ends in episode 3 of 2 and is dropped; the two 城门 are the same event, once by id and once by
  // title, and become one. The reply's order is not the answer's.
  script(events(Json::array({event("夜渡", 1, 2, "暗线", " 过河 "), event("城门", 1, 1, "t1"),
                             event("越界", 2, 3, "t1"), event("城门", 1, 1, "主线")})));
  const auto permit = checked_permit();
  auto a = analyze(q.value["basis"], permit);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, (Json{{"events",
                            {{{"title", "城门"},
                              {"fromEpisode", 1},
                              {"toEpisode", 1},
                              {"track", "t1"},
                              {"summary", ""}},
                             {{"title", "夜渡"},
                              {"fromEpisode", 1},
                              {"toEpisode", 2},
                              {"track", "t2"},
                              {"summary", "过河"}}}},
                           {"error", nullptr}}));
  const auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["messages"][0]["content"], ai::script_weave::kAnalysisSystem);
  const auto user = sent[0]["messages"][1]["content"].get<std::string>();
  EXPECT_TRUE(
      user.starts_with("可用故事线 t1 主线、t2 暗线\n只处理第 1 至第 2 集。\n\n"
                       "第 1 集 · 第1集\n1-1 夜/外 城门\t\t甲：走 \n第 2 集 · "))
      << user;
  EXPECT_TRUE(user.ends_with("\n2-1 客栈\t\t打斗 \n")) << user;
  EXPECT_NEAR(sent[0]["temperature"].get<double>(), 0.2, 1e-6);
  EXPECT_EQ(sent[0]["max_tokens"], 3000);
  EXPECT_EQ(spend_today() - spent, 10'000'000);  // the one call, booked
  EXPECT_TRUE(bytes() == before);

  // The permit was spent.
  EXPECT_EQ(analyze(q.value["basis"], permit).value, kPermitRefused);
  // The refused second call sent nothing: the count stays at the one request of the first.
  EXPECT_EQ(chats().size(), 1u);
}

TEST_F(ScriptWeaveCommands, RefusalsBeforeTheModelLeaveThePermitUnspent) {
  auto q = quote();
  ASSERT_TRUE(q.ok) << q.value.dump();
  // This one permit goes through all the refusals below, so a check that spent it too early would
  // show at the next `permit_waits`.
  const auto permit = checked_permit();

  EXPECT_EQ(analyze("0000000000000000", permit).value, kBasisMoved);
  EXPECT_TRUE(permit_waits(permit));
  // A scene edited after the quote.
  write(episodes[1], "客栈\n打斗\n收刀", R"([{"k":"h","sid":"s2"},"a","a"])");
  EXPECT_EQ(analyze(q.value["basis"], permit).value, kBasisMoved);
  // Puts the scene back as it was. Together with the provider restored below, the old basis must
  // then come out again, so it hangs on the contents and not on when the quote was made.
  write(episodes[1], "客栈\n打斗", R"([{"k":"h","sid":"s2"},"a"])");
  // The provider switched after the quote.
  const auto prefs = app.shell().folders().config / "prefs.json";
  fs::create_directories(prefs.parent_path());
  std::ofstream(prefs) << R"({"aiProvider":"openai"})";
  EXPECT_EQ(quote().value["provider"], "OpenAI");
  EXPECT_EQ(analyze(q.value["basis"], permit).value, kBasisMoved);
  std::ofstream(prefs) << R"({"aiProvider":"deepseek"})";
  EXPECT_TRUE(permit_waits(permit));
  EXPECT_EQ(quote().value["basis"], q.value["basis"]);

  // No draft is passed here, so the call names the default one and not the screenplay.
  EXPECT_EQ(
      call("story_weave_script_analyze", {{"basis", q.value["basis"]}, {"permit", permit}}).value,
      "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(call("story_weave_script_quote").value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_FALSE(call("story_weave_script_analyze", {{"basis", q.value["basis"]}}, draft).ok);
  EXPECT_TRUE(permit_waits(permit));
  EXPECT_EQ(analyze(q.value["basis"], permit + 100).value, kPermitRefused);
  EXPECT_TRUE(chats().empty());

  // Switching AI off ends the permits; the quote does not ask the switch.
  ASSERT_TRUE(app.call("main", "update_prefs", {{"patch", {{"aiEnabled", false}}}}).ok);
  EXPECT_EQ(analyze(q.value["basis"], permit).value, "请先在设置里开启 AI。");
  EXPECT_TRUE(quote().ok);
  EXPECT_TRUE(chats().empty());

  // Story lines gone: refused before anything is priced.
  side("UPDATE story_weave SET document=json_set(document,'$.tracks',json('[]')) WHERE id=1");
  EXPECT_EQ(quote().value, "请先在故事脉络里建立一条故事线。");
}

TEST_F(ScriptWeaveCommands, ALaterBatchFailingKeepsWhatWasPaidForAndAFirstOneFails) {
  two_batches();
  const auto run = [&](const Json& replies) {
    // Clears the requests of the run before, so `chats()` counts this run alone. Each run also
    // takes its own quote and permit, as a permit serves once.
    server->reset();
    script(replies);
    auto q = quote();
    EXPECT_TRUE(q.ok) << q.value.dump();
    EXPECT_EQ(q.value["requests"], 2);
    return analyze(q.value["basis"], checked_permit());
  };
  auto spent = spend_today();
  auto a = run(Json::array({events(Json::array({event("甲", 1, 1, "t1")})), chat_reply("好的")}));
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, (Json{{"events",
                            {{{"title", "甲"},
                              {"fromEpisode", 1},
                              {"toEpisode", 1},
                              {"track", "t1"},
                              {"summary", ""}}}},
                           {"error", kUnreadable}}));
  EXPECT_EQ(chats().size(), 2u);
  // The unreadable second reply is charged as well: the tokens were used, whatever the text was
  // worth.
  EXPECT_EQ(spend_today() - spent, 2 * 10'000'000);  // both batches booked
  // The second batch began inside episode 1 and repeats its heading.
  EXPECT_NE(chats()[1]["messages"][1]["content"].get<std::string>().find(
                "只处理第 1 至第 2 集。\n\n第 1 集 · "),
            std::string::npos);

  spent = spend_today();
  a = run(Json::array({chat_reply("好的"), events(Json::array({event("甲", 1, 1, "t1")}))}));
  // With no batch finished there is nothing to keep, so the command fails with the text that stood
  // in `error` above.
  EXPECT_EQ(a.value, kUnreadable);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(chats().size(), 1u);  // nothing sent after the failure
  EXPECT_EQ(spend_today() - spent, 10'000'000);

  a = run(Json::array({{{"route", "chat"}, {"status", 401}, {"json", {{"error", "bad key"}}}}}));
  EXPECT_EQ(a.value, "DeepSeek 的 Key 不对，请检查配置");

  // Both replies can be read, but neither event fits. The first batch holds scenes of episode 1
  // alone, so an event in episode 2 lies outside it, and no story line is called 支线.
  a = run(Json::array({events(Json::array({event("甲", 2, 2, "t1")})),
                       events(Json::array({event("乙", 1, 2, "支线")}))}));
  EXPECT_EQ(a.value, "没有找到符合所选集号和故事线的事件。");
  EXPECT_EQ(chats().size(), 2u);
}

// No lock is held while the model works: the book can be closed and opened
// again meanwhile, and the analysis then answers that the book changed.
TEST_F(ScriptWeaveCommands, ABookReopenedWhileTheModelWorksEndsTheAnalysis) {
  auto q = quote();
  ASSERT_TRUE(q.ok) << q.value.dump();
  Json slow = events(Json::array({event("城门", 1, 1, "t1")}));
  // The delay keeps the reply back long enough for the book to be closed and opened again while
  // the request is under way.
  slow["delayMs"] = 1500;
  script(Json::array({slow}));
  auto args = base(draft);
  args.update(Json{{"basis", q.value["basis"]}, {"permit", checked_permit()}});
  // Shared with the callback, which may still run after a failed assertion has ended the test
  // body.
  auto promise = std::make_shared<std::promise<testing::Answer>>();
  auto answered = promise->get_future();
  // `invoke` returns at once and answers through the callback, which leaves this thread free to
  // close the book; `app.call` would wait for the answer.
  app.shell().invoke("main", "story_weave_script_analyze", std::move(args),
                     [promise](bool ok, Json v) {
                       promise->set_value({ok, std::move(v)});
                     });
  for (int i = 0; i < 500 && chats().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(chats().size(), 1u);
  ASSERT_TRUE(app.call("main", "close_book").ok);
  // The same file is opened again, so an equal path is not enough for the analysis to go on: it
  // must belong to the opening it began with.
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  // A bounded wait: `get()` alone would block for good if the answer did not come.
  ASSERT_EQ(answered.wait_for(testing::kHangGuard), std::future_status::ready);
  const auto a = answered.get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "当前打开的作品或稿件已经切换，这次操作已取消");
}

TEST_F(ScriptWeaveCommands, AnArcImportOfferPutOffStaysOff) {
  const auto ask = [&](bool dismiss) {
    return call("story_weave_arc_import_prompt", {{"dismiss", dismiss}}, draft);
  };
  const auto before = bytes();
  // Asking without dismissing must leave the file as it was, byte for byte; the row is written by
  // the first dismissal.
  EXPECT_EQ(ask(false).value, false);
  EXPECT_TRUE(bytes() == before);
  EXPECT_EQ(ask(true).value, true);
  EXPECT_EQ(ask(true).value, true);
  EXPECT_EQ(ask(false).value, true);
  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  // The two stars unwrap the query's result and then the value inside it. The count of 1 shows
  // that the second dismissal added no row.
  EXPECT_EQ(**db::query_value<std::int64_t>(
                *c, "SELECT count(*) FROM meta WHERE key='story_weave_import_dismissed'"),
            1);
  EXPECT_FALSE(call("story_weave_arc_import_prompt", Json::object(), draft).ok);
  EXPECT_EQ(call("story_weave_arc_import_prompt", {{"dismiss", true}}).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  ASSERT_TRUE(app.call("main", "close_book").ok);
  EXPECT_EQ(ask(true).value, "还没有打开任何书");
}

}  // namespace
}  // namespace quillstead::commands::script_weave_commands_test
