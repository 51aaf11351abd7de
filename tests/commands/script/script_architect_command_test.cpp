// The architect through the bridge with the real client against the fake
// model server: a novel of three chapters, a screenplay draft made current,
// an estimate's ticket and a checked key's permit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "commands/script/conversion_tickets.h"
#include "llm/http_client.h"
#include "llm/permits.h"
#include "llm/providers.h"
#include "screenplay/plan_store.h"
#include "servers/fake_model_server.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "support/script_commands.h"
#include "work/connection.h"

namespace quillstead::commands {
namespace script_architect_command_test {
namespace {

using nlohmann::json;

// The answer whenever the ticket does not fit: spent, expired, unknown or issued for another
// request. A refused permit answers kRecheck instead, which lets the tests tell the two apart.
constexpr std::string_view kStale = "原文或估价已变，请重新预估";
constexpr std::string_view kRecheck = "请重新验证 API Key";

// The three chapters' texts: three, one and two paragraphs.
const char* const kTexts[] = {"林照上山。\n\n陆衡收徒。", "夜里练剑。", "师父失踪。\n林照下山。"};

json scene(std::uint64_t start, std::uint64_t end) {
  return {{"startPara", start}, {"endPara", end},    {"intExt", "外"},
          {"location", "山门"}, {"timeOfDay", "晨"}, {"summary", "入门"}};
}
// Both ends are inclusive and count paragraphs from 0 within their chapter, while the single scene
// counts across the whole episode. From chapter two, paragraph 0, to chapter three, paragraph 1,
// is 1 + 2 = 3 paragraphs, so the scene spans 0 to 2. `paragraphs` must be at least 1, since the
// subtraction is unsigned.
json episode(std::int64_t from, std::uint64_t fp, std::int64_t to, std::uint64_t tp,
             std::uint64_t paragraphs) {
  return {{"from", {{"chapter", from}, {"para", fp}}},
          {"to", {{"chapter", to}, {"para", tp}}},
          {"event", "拜师"},
          {"hook", "失踪"},
          {"hookKind", "悬念"},
          {"scenes", {scene(0, paragraphs - 1)}}};
}

// Fixture for calls that need two things at once: a ticket issued for exactly the request being
// sent, and a permit from a key check. Tests take a new permit for most calls, so that a refusal
// can be put down to the ticket, and queue the model's replies before they call.
class ScriptArchitectCommand : public testing::ScriptCommandsTest {
 protected:
  void SetUp() override {
    ScriptCommandsTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the half-built state is used.
    if (HasFatalFailure()) return;
    const auto start = std::chrono::steady_clock::now();
    // Time stands still for the application unless a test changes `moved`, so tickets age by exact
    // amounts and not by how long the test takes.
    state().steady_clock.source = [start, this] { return start + moved; };

    ASSERT_TRUE(call("open_book", {{"path", book.string()}}).ok);
    // This update has no title filter and must come before the inserts, or it would overwrite
    // their texts too. The second chapter is then copied from the one row in draft 1. The third
    // selects by title, because two rows are in the draft by then and a draft filter would insert
    // it twice.
    side(std::string("UPDATE chapters SET content = '") + kTexts[0] + "' WHERE draft_id = 1");
    side(std::string("INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) "
                     "SELECT volume_id, '第二章', 2, '") +
         kTexts[1] + "', 5, 1 FROM chapters WHERE draft_id = 1;" +
         "INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) "
         "SELECT volume_id, '第三章', 3, '" +
         kTexts[2] + "', 10, 1 FROM chapters WHERE title = '第一章'");
    // Kept in reading order, so ids[0] to ids[2] match kTexts and the chapter positions in the
    // plans.
    ids = {chapter_id("第一章"), chapter_id("第二章"), chapter_id("第三章")};
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    ASSERT_TRUE(call("draft_set_current", {{"draftId", draft}}).ok);
  }
  // The same input prices the ticket and goes to the architect, so both must be built with the
  // same grouping. The through chapter is the last one, which selects the whole novel.
  json input(const std::string& grouping = "story") {
    return {{"draftId", draft},  {"throughChapterId", ids[2]}, {"grouping", grouping},
            {"syncLore", false}, {"fidelity", "balanced"},     {"reviewOutline", true}};
  }
  // Ticket and permit are plain JSON so that tests can also send values of the wrong kind, such as
  // 12.0 or -1.
  testing::Answer architect(const json& in, json ticket, json permit) {
    return call("script_architect", {{"input", in}, {"ticket", ticket}, {"permit", permit}}, draft);
  }
  // A plan over the three chapters: chapter one alone, two and three together.
  json plan_reply() {
    // The two episodes cover the novel without a gap: paragraphs 0 to 2 of chapter one, where the
    // empty line counts as a paragraph, then chapter two with both paragraphs of chapter three.
    // Dropping either one breaks the split.
    return {{"logline", "少年拜师"},
            {"skeleton", "处境→能力"},
            {"people", {{{"name", "林照"}, {"identity", "不该留下"}}}},
            {"surgery", {{"cutBranches", {"支线"}}, {"merged", json::array()}}},
            {"episodes", {episode(ids[0], 0, ids[0], 2, 3), episode(ids[1], 0, ids[2], 1, 3)}}};
  }
  void script_reply(const json& content) {
    // Queues one answer for one chat request, so a test that expects a second attempt has to queue
    // two.
    ASSERT_TRUE(server->script({{"route", "chat"}, {"chat", {{"content", content.dump()}}}}));
  }
  std::filesystem::path draft_file() {
    // The path is copied out under the book lock, and callers open the file after the lock is
    // released.
    std::lock_guard lock(state().book_slot.mutex);
    return state().book_slot.value->draft_file;
  }
  // SQL on the screenplay draft's own file.
  void on_draft_file(const std::string& sql) {
    auto c = db::Connection::open(draft_file(), db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec(sql)) << sql;
  }
  std::size_t chats() {
    std::size_t n = 0;
    // Only chat requests count, so other traffic to the fake server does not disturb the totals.
    for (const auto& r : server->requests()) n += r.target == "/chat/completions";
    return n;
  }

  std::chrono::steady_clock::duration moved{};
};

TEST_F(ScriptArchitectCommand, ProposesFromTheModelAndSpendsTheTicket) {
  const auto ticket = ticket_for(target(input()));
  script_reply(plan_reply());
  // The snapshot is taken after the ticket is issued, so the comparison below covers the architect
  // call alone.
  const auto before = bytes();
  auto a = architect(input(), ticket, checked_permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["plan"]["logline"], "少年拜师");
  EXPECT_EQ(a.value["plan"]["people"][0]["name"], "林照");
  // The model's reply did give an identity for this person, but the answer keeps only the name and
  // leaves the identity empty.
  EXPECT_EQ(a.value["plan"]["people"][0]["identity"], "");
  EXPECT_EQ(a.value["plan"]["episodes"].size(), 2u);
  ASSERT_EQ(a.value["chapters"].size(), 3u);
  EXPECT_EQ(a.value["chapters"][0]["id"], ids[0]);
  EXPECT_EQ(a.value["chapters"][0]["paragraphs"], 3);
  EXPECT_EQ(a.value["chapters"][0]["startPara"], 0);
  EXPECT_TRUE(bytes() == before);  // the architect writes nothing

  // The request showed every paragraph under its number.
  const auto sent = server->requests().back();  // a copy: requests() answers a new list
  // The body is JSON text, so a line break in the prompt appears as a backslash and an n.
  // Paragraph 1 is the empty line of chapter one: it is sent with its number and no text, which
  // keeps 陆衡收徒 at number 2, as the plan counts it.
  EXPECT_NE(sent.body.find("[段1]\\n[段2]陆衡收徒。"), std::string::npos) << sent.body;

  // Served once.
  auto again = architect(input(), ticket, checked_permit());
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, kStale);
  EXPECT_EQ(chats(), 1u);
}

TEST_F(ScriptArchitectCommand, RefusalsBeforeTheModel) {
  // One ticket serves every refusal in this test. The accepted call at the end therefore shows
  // that none of them used it up.
  const auto ticket = ticket_for(target(input()));
  json with_proposal = input();
  with_proposal["proposal"] = {{"plan", plan_reply()}, {"chapters", json::array()}};
  json extra = input();
  extra["kind"] = "conversion";

  const auto permit = checked_permit();
  const auto prefs = app.shell().folders().config / "prefs.json";
  std::filesystem::create_directories(prefs.parent_path());
  // The temporary stream closes at the end of this statement, so the setting is on disk before the
  // call reads it. Removing the file afterwards turns AI back on for the remaining cases.
  std::ofstream(prefs) << json{{"aiEnabled", false}}.dump();
  EXPECT_EQ(architect(input(), ticket, permit).value, "请先开启 AI 并选择原文");
  std::filesystem::remove(prefs);

  // An input that already carries a proposal gets the same message as AI being off, while an
  // unknown member is an argument error that names `input`.
  auto proposal = architect(with_proposal, ticket, checked_permit());
  EXPECT_EQ(proposal.value, "请先开启 AI 并选择原文");
  auto extra_key = architect(extra, ticket, checked_permit());
  EXPECT_FALSE(extra_key.ok);
  EXPECT_NE(extra_key.value.get<std::string>().find("input"), std::string::npos);
  // A whole number written as a JSON float is still not an integer, so 12.0 is refused as a
  // malformed ticket rather than as a stale one.
  auto fraction = architect(input(), 12.0, checked_permit());
  EXPECT_FALSE(fraction.ok);
  EXPECT_NE(fraction.value.get<std::string>().find("ticket"), std::string::npos);
  auto negative = architect(input(), -1, checked_permit());
  EXPECT_NE(negative.value.get<std::string>().find("ticket"), std::string::npos);
  auto unknown = architect(input(), ticket + 7, checked_permit());
  EXPECT_EQ(unknown.value, kStale);
  // The ticket exists and is unspent, but it was issued for story grouping, so asking for
  // perChapter makes it stale.
  auto other_request = architect(input("perChapter"), ticket, checked_permit());
  EXPECT_EQ(other_request.value, kStale);

  // A refused permit leaves the ticket for the next try.
  auto no_permit = architect(input(), ticket, 999);
  EXPECT_EQ(no_permit.value, kRecheck);
  EXPECT_EQ(chats(), 0u);
  script_reply(plan_reply());
  EXPECT_TRUE(architect(input(), ticket, checked_permit()).ok);
}

TEST_F(ScriptArchitectCommand, APermitOfAnotherProviderKeepsTheTicket) {
  const auto ticket = ticket_for(target(input()));
  checked_permit();  // the key is stored
  // A key check that verified an OpenAI client for the access as it is now.
  // A working client, so that a permit let through would reach the server.
  ai::llm::ProviderParts parts;
  // The client points at the fake server and uses its certificate, so a request sent by mistake
  // would arrive there and show up in chats().
  parts.service = ai::llm::Service::OpenAi;
  parts.api_key = "sk-other";
  parts.model = "gpt-5.4-mini";
  parts.client =
      ai::llm::HttpClient::create({server->base_url(), (app.root() / "ca.pem").string()}).value();
  auto openai = std::make_shared<ai::llm::OpenAiProvider>(parts);
  std::uint64_t permit = 0;
  {
    // The access is read before either lock is taken. The book lock comes next, because the permit
    // is tied to the open book's token, and the permit lock last. The block ends before the
    // architect is called, so both are free again by then.
    auto access = session::read_ai_access_now(app.shell()).access;
    ASSERT_TRUE(access);
    std::lock_guard book_lock(state().book_slot.mutex);
    ai::llm::KeyCheck check{*access, openai, ai::llm::kStatusValid};
    std::lock_guard lock(state().ai_permits.mutex);
    permit = ai::llm::issue_permit(state().ai_permits.value, check, state().book_slot.value->token,
                                   std::chrono::steady_clock::now())
                 .value_or(0);
  }
  // The refusal asks for a new key check rather than a new estimate, and the last call succeeds
  // with the same ticket.
  auto refused = architect(input(), ticket, permit);
  EXPECT_EQ(refused.value, kRecheck);
  EXPECT_EQ(chats(), 0u);
  script_reply(plan_reply());
  EXPECT_TRUE(architect(input(), ticket, checked_permit()).ok);
}

TEST_F(ScriptArchitectCommand, OldTicketsAndModelFailures) {
  const auto old = ticket_for(target(input()));
  // At 900 seconds the ticket is already too old. The clock stays moved, so the next ticket is
  // issued at the later time and starts out fresh.
  moved = std::chrono::seconds(900);
  EXPECT_EQ(architect(input(), old, checked_permit()).value, kStale);

  // A reply that breaks the split twice: the ticket is spent all the same.
  const auto ticket = ticket_for(target(input()));
  json broken = plan_reply();
  // Without its second episode the plan ends after chapter one and leaves chapters two and three
  // uncovered, which is the fault the message names.
  broken["episodes"].erase(1);
  script_reply(broken);
  script_reply(broken);
  auto failed = architect(input(), ticket, checked_permit());
  EXPECT_EQ(failed.value,
            "剧集架构校验失败（分集未覆盖所选原文），请缩小章节范围，或点「重新预估」后再生成");
  // A reply that fails the check is asked for once more, which makes two requests. The expired
  // ticket above added none, and the last call finds its ticket spent.
  EXPECT_EQ(chats(), 2u);
  EXPECT_EQ(architect(input(), ticket, checked_permit()).value, kStale);
}

TEST_F(ScriptArchitectCommand, AConfirmedArchitectureIsAnsweredWithoutTheModel) {
  script_reply(plan_reply());
  auto first = architect(input(), ticket_for(target(input())), checked_permit());
  ASSERT_TRUE(first.ok) << first.value.dump();
  // The stored value is a list of grouping, fidelity and the whole answer, and the first two match
  // what input() sends. It goes into a quoted SQL literal, which works because the test's texts
  // contain no single quote.
  const std::string value = "[\"story\",\"balanced\"," + first.value.dump() + "]";
  on_draft_file(
      "INSERT OR REPLACE INTO settings(key,value) VALUES('script_confirmed_architecture:" +
      std::to_string(draft) + "','" + value + "')");

  // No second reply is queued, and the chat count stays at 1, so the answer can only come from the
  // stored architecture.
  const auto ticket = ticket_for(target(input()));
  auto reused = architect(input(), ticket, checked_permit());
  ASSERT_TRUE(reused.ok) << reused.value.dump();
  EXPECT_EQ(reused.value, first.value);
  EXPECT_EQ(chats(), 1u);
  // The ticket was used up all the same.
  EXPECT_EQ(architect(input(), ticket, checked_permit()).value, kStale);
}

TEST_F(ScriptArchitectCommand, APreviousPlanGivesItsLastEpisodesAndItsLine) {
  std::string episodes;
  // Five episodes are stored so that the limit of three shows. Their outlines are identical, so
  // only the ordinals can tell which ones were sent.
  for (int seq = 1; seq <= 5; ++seq) {
    const std::string outline = json(episode(ids[0], 0, ids[0], 2, 3)).dump();
    episodes += "INSERT INTO script_plan_episodes(draft_id,seq,source_json,outline_json) VALUES(" +
                std::to_string(draft) + "," + std::to_string(seq) + ",'[]','" + outline + "');";
  }
  on_draft_file("INSERT INTO script_plans VALUES(" + std::to_string(draft) +
                ",'旧简介','旧骨架','[{\"name\":\"陆衡\"}]','{\"cutBranches\":[\"旧支线\"]}',0);" +
                episodes);
  script_reply(plan_reply());
  auto a = architect(input(), ticket_for(target(input())), checked_permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  // The stored logline and skeleton win over the model's. People and cut branches are joined, the
  // stored ones first: 陆衡 before 林照, 旧支线 before 支线. The episodes are the model's two alone, since
  // the five old ones serve only as context.
  EXPECT_EQ(a.value["plan"]["logline"], "旧简介");
  EXPECT_EQ(a.value["plan"]["skeleton"], "旧骨架");
  ASSERT_EQ(a.value["plan"]["people"].size(), 2u);
  EXPECT_EQ(a.value["plan"]["people"][0]["name"], "陆衡");
  EXPECT_EQ(a.value["plan"]["people"][1]["name"], "林照");
  EXPECT_EQ(a.value["plan"]["surgery"]["cutBranches"], json({"旧支线", "支线"}));
  EXPECT_EQ(a.value["plan"]["episodes"].size(), 2u);

  // The model saw the last three episodes and their numbers.
  const auto body = json::parse(server->requests().back().body);
  const std::string user = body["messages"][1]["content"];
  // The context is the JSON on the second line of the user message, so this skips past the first
  // line break and parses up to the next one.
  const auto start = user.find('\n') + 1;
  const auto context = json::parse(user.substr(start, user.find('\n', start) - start));
  EXPECT_EQ(context["前批"]["episodes"].size(), 3u);
  // The last three of the five numbers the plan storage gives them.
  auto c = db::Connection::open(draft_file(), db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(c);
  auto stored = screenplay::load_script_plan(*c, draft);
  ASSERT_TRUE(stored && *stored);
  ASSERT_EQ((*stored)->ordinals.size(), 5u);
  // Skipping two of the five leaves the last three. The size check above must be fatal, because
  // these iterators rely on it.
  const std::vector<std::uint64_t> last_three((*stored)->ordinals.begin() + 2,
                                              (*stored)->ordinals.end());
  EXPECT_EQ(context["前批"]["ordinals"], json(last_three));
  EXPECT_EQ(context["前批"]["logline"], "旧简介");
  EXPECT_TRUE(context["前情"].is_string());
}

TEST_F(ScriptArchitectCommand, ADraftSwitchedWhileTheModelAnswersEndsTheJob) {
  const auto ticket = ticket_for(target(input()));
  const auto permit = checked_permit();
  // The delay keeps the request open long enough for the draft switch below to happen before the
  // answer arrives.
  ASSERT_TRUE(server->script(
      {{"route", "chat"}, {"delayMs", 600}, {"chat", {{"content", plan_reply().dump()}}}}));
  // The lambda refers to locals of this test. That holds even if a fatal check returns early,
  // because the future from std::async waits for its task when destroyed, and it is destroyed
  // before the ticket and the permit.
  auto running = std::async(std::launch::async, [&] { return architect(input(), ticket, permit); });
  // The book lock is free while the model answers.
  while (server->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto switched = call("draft_set_current", {{"draftId", 1}}, draft);
  ASSERT_TRUE(switched.ok) << switched.value.dump();
  auto ended = running.get();
  EXPECT_FALSE(ended.ok);
  // The model was asked once and did answer, but the job ends with the message about the switch
  // instead of handing a plan to the wrong draft.
  EXPECT_EQ(ended.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(chats(), 1u);
}

}  // namespace
}  // namespace script_architect_command_test
}  // namespace quillstead::commands
