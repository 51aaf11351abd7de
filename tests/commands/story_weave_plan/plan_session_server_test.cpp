// The plan session through the running application, with the real client
// against the fake model server on 127.0.0.1: a checked key's permit opens
// the session, suggestions run on it, stops and newer requests cancel them,
// and the model's failures come back as answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/bridge_json.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/model_services.h"

namespace quillstead::commands::plan_session_server_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kNoUsable = "AI 这次没给出能用的方向，可以再试一次。";

// A request that passes the route check as it stands: beat 2 follows the route's beat 1, and the
// pins cover beats 1 and 4. Tests that expect a refusal alter one member of it.
json beat_request() {
  return {{"scene", "渡口夜雨"},
          {"total", 4},
          {"at", 2},
          {"path", {{{"at", 1}, {"text", "开场"}}}},
          {"pins", {{{"at", 1}, {"text", "开场"}}, {{"at", 4}, {"text", "收场"}}}}};
}

// A null `ids` leaves the member out altogether, which is not the same request as one with an
// empty list.
json plan_request(json ids = nullptr) {
  json r{{"object", "渡口之战"}, {"chain", {{{"title", "夜渡"}}, {{"title", "遇伏"}}}},
         {"focus", 0},           {"nearby", ""},
         {"concurrent", ""},     {"avoid", json::array()}};
  if (!ids.is_null()) r["inspirationIds"] = ids;
  return r;
}

// The reply must hold exactly five items with different titles, so this is the smallest usable
// answer.
std::string five_beats() {
  json items = json::array();
  for (const char* t : {"借船", "遇伏", "断桥", "夜雾", "回身"})
    items.push_back({{"title", t}, {"summary", std::string(t) + "之后"}, {"need", nullptr}});
  return json{{"items", items}}.dump();
}

// Builds a script entry for the fake server. `extra` is merged last and can add a member such as
// `finishReason` or override one set here.
json chat(const std::string& content, json extra = json::object()) {
  json body{{"content", content}, {"usage", {{"hit", 0}, {"miss", 50}, {"output", 20}}}};
  body.update(extra);
  return {{"route", "chat"}, {"chat", body}};
}

// The server is built from the application's root, so it must belong to the derived class: the
// base with its `app` is complete by then and outlives it.
class PlanSession : public quillstead::testing::BookCommandsTest {
 protected:
  // Every call saves the key again and gets a new permit, because opening a session uses one up.
  json permit() {
    auto key =
        app.call("main", "ai_save_key",
                 {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(key.ok) << key.value.dump();
    return key.ok ? key.value.at("permit") : json(0);
  }
  std::string open() {
    auto opened = call("story_weave_plan_open", {{"permit", permit()}, {"provider", "deepseek"}});
    EXPECT_TRUE(opened.ok) << opened.value.dump();
    return opened.ok ? opened.value.get<std::string>() : "";
  }
  // Blocks until the answer is there, so tests that act during a request run it on another thread.
  quillstead::testing::Answer suggest(const std::string& session, const std::string& id,
                                      const json& request = beat_request()) {
    return call("story_weave_plan_suggest",
                {{"session", session}, {"requestId", id}, {"request", request}});
  }
  // Keeps the chat completions and ignores other traffic, so the counts speak of model calls
  // alone. They add up until the server is reset.
  std::vector<json> sent() {
    std::vector<json> out;
    for (const auto& r : server->requests())
      if (r.target == "/chat/completions") out.push_back(json::parse(r.body));
    return out;
  }
  // Polls for up to five seconds, 500 times 10 ms. Without this wait a stop could arrive before
  // the request had reached the model, which is a different case. The ASSERT leaves only this
  // helper.
  void wait_for_calls(std::size_t n) {
    for (int i = 0; i < 500 && sent().size() < n; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sent().size(), n);
  }
  // Changes the stored preferences while the session is open; the commands must notice by
  // themselves.
  void set_prefs(void (*change)(prefs::Prefs&)) {
    auto p = prefs::load_prefs(app.shell().folders().config);
    change(p);
    ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, p));
  }

  session::AppState& state() { return app.shell().state<session::AppState>(); }

  quillstead::testing::ModelServices server{app.root()};
};

TEST_F(PlanSession, ABeatRequestAnswersFiveBeatsFromOneCall) {
  const std::string session = open();
  ASSERT_TRUE(server->script(chat(five_beats())));
  auto got = suggest(session, "r1");
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "beats");
  ASSERT_EQ(got.value["items"].size(), 5u);
  EXPECT_EQ(got.value["items"][2],
            json({{"title", "断桥"}, {"summary", "断桥之后"}, {"need", nullptr}}));
  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["max_tokens"], 1400);
  EXPECT_TRUE(bodies[0]["messages"][0]["content"].get<std::string>().starts_with("帮助小说作者"));
  EXPECT_TRUE(bodies[0]["messages"][1]["content"].get<std::string>().starts_with(
      "场景资料\n渡口夜雨\n共4拍，当前第2拍\n"));
  // The session serves the next request too.
  ASSERT_TRUE(server->script(chat(five_beats())));
  EXPECT_EQ(suggest(session, "r2").value["status"], "beats");
}

TEST_F(PlanSession, OneUnusableReplyIsAskedAgainAndTwoAreAnError) {
  const std::string session = open();
  // The first reply has complete content but says it was cut off for length, so it is not used and
  // the second one is.
  ASSERT_TRUE(
      server->script({chat(five_beats(), {{"finishReason", "length"}}), chat(five_beats())}));
  EXPECT_EQ(suggest(session, "r1").value["status"], "beats");
  // The fenced reply and the empty list both count as unusable. The failure is an ordinary answer
  // with a status, not a failed command, and four calls in total show one retry per request.
  ASSERT_TRUE(
      server->script({chat("```json\n" + five_beats() + "\n```"), chat(R"({"items":[]})")}));
  auto got = suggest(session, "r2");
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value, json({{"status", "error"}, {"error", kNoUsable}}));
  EXPECT_EQ(sent().size(), 4u);
}

TEST_F(PlanSession, AStopOrANewerRequestCancelsTheRunningOne) {
  const std::string session = open();
  ASSERT_TRUE(server->script(
      json{{"route", "chat"}, {"delayMs", 3000}, {"chat", {{"content", five_beats()}}}}));
  // The async policy is needed: a deferred task would not start until get(), and the wait for the
  // model call would run out.
  auto first = std::async(std::launch::async, [&] { return suggest(session, "r1"); });
  wait_for_calls(1);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("story_weave_plan_stop", {{"session", session}, {"requestId", "r1"}}).ok);
  EXPECT_EQ(first.get().value, json({{"status", "cancelled"}}));
  // The scripted reply takes three seconds, so finishing within two shows that the stop breaks off
  // the call and does not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  // A stop that comes before its request: the request never reaches the model.
  ASSERT_TRUE(call("story_weave_plan_stop", {{"session", session}, {"requestId", "r9"}}).ok);
  EXPECT_EQ(suggest(session, "r9").value, json({{"status", "cancelled"}}));
  EXPECT_EQ(sent().size(), 1u);

  // Clears the earlier call from the count, so that the next wait for one call means the call of
  // r2.
  server->reset();
  ASSERT_TRUE(server->script(
      {json{{"route", "chat"}, {"delayMs", 3000}, {"chat", {{"content", five_beats()}}}},
       chat(five_beats())}));
  auto older = std::async(std::launch::async, [&] { return suggest(session, "r2"); });
  wait_for_calls(1);
  // The newer request takes the second scripted reply while the older one is still waiting for the
  // first.
  EXPECT_EQ(suggest(session, "r3").value["status"], "beats");
  EXPECT_EQ(older.get().value, json({{"status", "cancelled"}}));
}

json slow_beats() {
  return {{"route", "chat"}, {"delayMs", 3000}, {"chat", {{"content", five_beats()}}}};
}

TEST_F(PlanSession, TheModelPhaseEndsAfterThirtySeconds) {
  // The request thread reads this offset while the test changes it, hence the atomic. The lambda
  // holds a shared pointer, because the application keeps the clock beyond this function's locals.
  auto ahead = std::make_shared<std::atomic<int>>(0);
  state().steady_clock.source = [ahead] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(ahead->load());
  };
  const std::string session = open();
  ASSERT_TRUE(server->script(slow_beats()));
  auto waiting = std::async(std::launch::async, [&] { return suggest(session, "r1"); });
  wait_for_calls(1);
  // The jump must come once the request is running, since a start time taken after it would
  // already include it. 31 seconds pass the limit of 30 without a real wait.
  ahead->store(31);
  EXPECT_EQ(waiting.get().value, json({{"status", "error"}, {"error", "AI 等待超时，可以重试。"}}));
  // The session stays open for the next request.
  ASSERT_TRUE(server->script(chat(five_beats())));
  EXPECT_EQ(suggest(session, "r2").value["status"], "beats");
}

TEST_F(PlanSession, ABookClosedOrASessionReopenedDuringTheCallEndsIt) {
  const std::string session = open();
  ASSERT_TRUE(server->script(slow_beats()));
  auto replaced = std::async(std::launch::async, [&] { return suggest(session, "r1"); });
  wait_for_calls(1);
  // Opening again replaces the session, and the call running on the old one is cancelled with it.
  const std::string next = open();
  EXPECT_NE(next, session);
  EXPECT_EQ(replaced.get().value, json({{"status", "cancelled"}}));

  ASSERT_TRUE(server->script(slow_beats()));
  auto closed = std::async(std::launch::async, [&] { return suggest(next, "r2"); });
  // The server was not reset, so the count includes the call made for r1.
  wait_for_calls(2);
  ASSERT_TRUE(app.call("main", "close_book", json::object()).ok);
  // Closing the book gives the message for no open book and not the status "cancelled": the page
  // has lost more than its request.
  EXPECT_EQ(closed.get().value, "还没有打开任何书");
}

TEST_F(PlanSession, ARefusedKeyClosesTheSession) {
  const std::string session = open();
  ASSERT_TRUE(server->script(
      json{{"route", "chat"}, {"status", 401}, {"json", {{"error", {{"message", "bad key"}}}}}}));
  auto got = suggest(session, "r1");
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "key");
  EXPECT_TRUE(got.value["error"].get<std::string>().contains("DeepSeek")) << got.value.dump();
  // The refused key has ended the session, so the next request expires without a model call. The
  // first was not retried either.
  EXPECT_EQ(suggest(session, "r2").value, json({{"status", "expired"}}));
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PlanSession, AnOpenSpendsItsPermitAndNamesThePreferredProvider) {
  const json spent = permit();
  ASSERT_TRUE(call("story_weave_plan_open", {{"permit", spent}, {"provider", "deepseek"}}).ok);
  auto again = call("story_weave_plan_open", {{"permit", spent}, {"provider", "deepseek"}});
  EXPECT_EQ(again.value, "请重新打开 AI 整理并验证 API Key");
  // The permit is fresh, so what gets refused is the provider, which differs from the preferred
  // one.
  auto other = call("story_weave_plan_open", {{"permit", permit()}, {"provider", "openai"}});
  EXPECT_EQ(other.value, "AI 设置已有变化，请重新尝试。");
  // Goes to the application directly in order to name another book's path; the permit is again a
  // fresh one, so the book is the only thing wrong.
  auto wrong_book = app.call("main", "story_weave_plan_open",
                             {{"bookPath", (books / "别.dirad").string()},
                              {"activeDraftId", 1},
                              {"permit", permit()},
                              {"provider", "deepseek"}});
  EXPECT_EQ(wrong_book.value, "当前打开的作品或稿件已经切换，这次操作已取消");
}

TEST_F(PlanSession, AiSwitchedOffExpiresTheSession) {
  const std::string session = open();
  set_prefs([](prefs::Prefs& p) { p.ai_enabled = false; });
  EXPECT_EQ(suggest(session, "r1").value, json({{"status", "expired"}}));
  // Switching AI back on does not revive the session: the request made in between has already
  // ended it.
  set_prefs([](prefs::Prefs& p) { p.ai_enabled = true; });
  EXPECT_EQ(suggest(session, "r2").value, json({{"status", "expired"}}));
  EXPECT_TRUE(sent().empty());
}

TEST_F(PlanSession, OnlyACloseNamingTheSessionEndsIt) {
  const std::string session = open();
  // An unknown or empty id is answered with null like a real close, and the open session goes on
  // working, as the next request shows.
  for (const char* other : {"no-such-session", ""})
    EXPECT_TRUE(call("story_weave_plan_close", {{"session", other}}).value.is_null());
  ASSERT_TRUE(server->script(chat(five_beats())));
  EXPECT_EQ(suggest(session, "r1").value["status"], "beats");
  EXPECT_TRUE(call("story_weave_plan_close", {{"session", session}}).value.is_null());
  EXPECT_EQ(suggest(session, "r2").value, json({{"status", "expired"}}));
  // Another provider chosen since the open: the session is gone too.
  const std::string next = open();
  set_prefs([](prefs::Prefs& p) { p.ai_provider = "openai"; });
  EXPECT_EQ(suggest(next, "r3").value, json({{"status", "expired"}}));
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PlanSession, RefusedRequestsNeverReachTheModel) {
  const std::string session = open();
  // A plan request with a member of the beat request fits neither shape, so an extra member is
  // refused and not ignored.
  json both = plan_request();
  both["scene"] = "x";
  auto shapeless = suggest(session, "r1", both);
  ASSERT_FALSE(shapeless.ok);
  EXPECT_TRUE(shapeless.value.get<std::string>().ends_with(
      "data did not match any variant of untagged enum SuggestRequest"))
      << shapeless.value.dump();
  json stale = beat_request();
  // The route ends at beat 1, so beat 3 does not follow it.
  stale["at"] = 3;
  EXPECT_EQ(suggest(session, "r2", stale).value, "路线或固定拍有变化，请回到场景检查。");
  // Repeated ids are refused for the repetition, before anyone asks whether item 4 exists.
  EXPECT_EQ(suggest(session, "r3", plan_request({4, 4})).value, "请选择 1 到 5 条不同的灵感。");
  EXPECT_EQ(suggest(session, "r4", plan_request({404})).value,
            "所选灵感已不可用于 AI，请重新选择。");
  // Item 1 does not exist either, yet the answer is about the module: that check comes before the
  // items are looked up.
  set_prefs([](prefs::Prefs& p) { p.modules["inspiration"] = false; });
  EXPECT_EQ(suggest(session, "r5", plan_request({1})).value, "灵感模块已关闭。");
  EXPECT_TRUE(sent().empty());
}

// Read as the page's message is read, a key given twice inside the request
// leaves it fitting neither shape, and the request reader says so; a repeated
// argument of its own is still the shell's refusal.
TEST_F(PlanSession, AKeyGivenTwiceInTheRequestIsTheRequestReadersRefusal) {
  const std::string session = open();
  // The message is put together as text, because a parsed JSON object cannot be written out with
  // the same key twice. It is then read by the bridge's own parser, which is the step under test.
  const auto send = [&](const std::string& args_tail) {
    auto msg = platform::parse_bridge_json(
        R"({"cmd":"story_weave_plan_suggest","args":{"bookPath":)" + json(book.string()).dump() +
        R"(,"activeDraftId":1,"session":)" + json(session).dump() + "," + args_tail + "}}");
    return app.call("main", msg["cmd"].get<std::string>(), msg["args"]);
  };
  // Inserts the member just before the closing brace, so {"focus":0} becomes
  // {"focus":0,"focus":1}.
  const auto twice = [](const json& request, const std::string& member) {
    std::string text = request.dump();
    return text.insert(text.size() - 1, "," + member);
  };
  const std::string shapeless =
      "invalid args `request` for command `story_weave_plan_suggest`: data did not match any "
      "variant of untagged enum SuggestRequest";
  const struct {
    const char* name;
    std::string args;
    std::string want;
  } cases[] = {
      {"plan focus twice", R"("requestId":"r1","request":)" + twice(plan_request(), R"("focus":1)"),
       shapeless},
      {"beat at twice", R"("requestId":"r2","request":)" + twice(beat_request(), R"("at":3)"),
       shapeless},
      {"a step's title twice",
       R"("requestId":"r3","request":)" +
           twice(plan_request(), R"("branchPath":[{"title":"夜渡","title":"遇伏"}])"),
       shapeless},
      {"requestId twice", R"("requestId":"r4","requestId":"r5","request":)" + plan_request().dump(),
       "invalid args `requestId` for command `story_weave_plan_suggest`: duplicate field "
       "`requestId`"},
  };
  for (const auto& c : cases) {
    auto a = send(c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.want) << c.name;
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(PlanSession, DirectionsDrawOnRedactedInspirationAndAnswerTheItemsIds) {
  auto added = app.call("main", "inspiration_add_text",
                        {{"body", "渡口老板的电话 13812345678"}, {"note", false}});
  ASSERT_TRUE(added.ok) << added.value.dump();
  const auto item = added.value.get<std::int64_t>();
  const std::string session = open();
  // The reply lists the kinds out of order, and each names item number 1 as numbered in the
  // prompt.
  json directions = json::array();
  for (const char* kind : {"伏笔", "转折", "顺推", "代价", "关系"})
    directions.push_back({{"kind", kind},
                          {"title", std::string(kind) + "之路"},
                          {"reason", "借老板的船"},
                          {"inspirationIds", {1}}});
  ASSERT_TRUE(server->script(chat(json{{"directions", directions}}.dump())));
  auto got = suggest(session, "r1", plan_request({item}));
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "ready");
  ASSERT_EQ(got.value["directions"].size(), 5u);
  // The answer is put in the fixed order of the dimensions, so the fourth direction of the reply
  // moves to third place and the one sent first ends up last.
  EXPECT_EQ(got.value["directions"][0]["kind"], "顺推");
  // The number 1 from the reply is turned back into the library's own item id.
  EXPECT_EQ(got.value["directions"][4]["inspirationIds"], json({item}));
  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["max_tokens"], 1050);
  const auto user = bodies[0]["messages"][1]["content"].get<std::string>();
  // The phone number is replaced before the text leaves the application, while the words around it
  // stay.
  EXPECT_TRUE(user.contains("\n作者选择的灵感\n[1] 渡口老板的电话 〔号码〕\n")) << user;
  EXPECT_FALSE(user.contains("13812345678"));
}

}  // namespace
}  // namespace quillstead::commands::plan_session_server_test
