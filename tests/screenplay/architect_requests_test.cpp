/*
 * Runs request_episode_plan against a scripted chat server and checks the plan or error it returns
 * together with the exact requests it sent. Each test scripts the replies in the order they will
 * be used, calls ask() and reads the requests back through sent(). A short selection goes out
 * whole in one plan request; one over 40000 characters is first condensed by summary requests,
 * whose texts then stand in for the paragraphs. An unusable answer of either kind is asked for
 * once more with a correction, and a second one ends the job.
 */
#include "screenplay/architect_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "llm/chat_fixture.h"
#include "llm/error_text.h"
#include "llm/providers.h"

namespace quillstead::screenplay {
namespace architect_requests_test {
namespace {

using nlohmann::json;

// Closes the message of failures that a second attempt did not cure; the refused key in
// FinalFailures comes without it.
constexpr std::string_view kHint = "，请缩小章节范围，或点「重新预估」后再生成";
constexpr std::string_view kContext = R"({"前情":"","前批":null})";

// A plan reply covering chapter 3 (paragraphs 0–2) with one scene.
const std::string kPlanReply =
    R"({"logline":"少年拜师","skeleton":"处境→能力","people":[{"name":"林照","fear":"黑"}],"episodes":[{"from":{"chapter":3,"para":0},"to":{"chapter":3,"para":2},"event":"拜师","hook":"失踪","hookKind":"悬念","scenes":[{"startPara":0,"endPara":2,"intExt":"外","location":"山门","timeOfDay":"晨","summary":"入门"}]}]})";

// A finish of "length" marks an answer cut off by the output limit. It outranks broken JSON: "{"
// with "length" is reported as too long, not as malformed.
json chat(std::string content, const char* finish = "stop") {
  return {{"chat", {{"content", std::move(content)}, {"finishReason", finish}}}};
}

class ArchitectRequests : public ::testing::Test {
 protected:
  // Must stay above client: members are initialised in declaration order, and client is built from
  // fx.parts().
  testing::ChatFixture fx;
  std::shared_ptr<ai::llm::DeepSeekProvider> client =
      std::make_shared<ai::llm::DeepSeekProvider>(fx.parts());

  // The sent requests as their JSON bodies.
  std::vector<json> sent() {
    std::vector<json> out;
    for (const auto& r : fx.server().requests()) out.push_back(json::parse(r.body));
    return out;
  }
  static std::string system_of(const json& body) { return body["messages"][0]["content"]; }
  static std::string user_of(const json& body) { return body["messages"][1]["content"]; }
  std::expected<Plan, std::string> ask(const std::vector<PromptChapter>& chapters) {
    return request_episode_plan(*client, chapters, Grouping::Story, Fidelity::Faithful, kContext);
  }
};

// The empty line counts as a paragraph, so the text has paragraphs 0, 1 and 2, matching the range
// that kPlanReply covers.
const std::vector<PromptChapter> kShort = {{{3, "开篇", "h", 3, 0}, "林照上山。\n\n陆衡收徒。"}};

TEST_F(ArchitectRequests, ShortSelectionIsOneRequestWithNumberedParagraphs) {
  fx.script(chat(kPlanReply));
  auto plan = ask(kShort);
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->people.size(), 1u);
  EXPECT_EQ(plan->people[0].biography, lore::Biography{});
  EXPECT_EQ(plan->episodes.size(), 1u);

  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(system_of(bodies[0]), architect_instructions(Fidelity::Faithful, Grouping::Story));
  EXPECT_EQ(user_of(bodies[0]),
            "已确认的架构与前情：\n{\"前情\":\"\",\"前批\":null}\n所选小说：\n"
            "章 ID 3《开篇》段 0–2\n[段0]林照上山。\n[段1]\n[段2]陆衡收徒。\n");
  EXPECT_EQ(bodies[0]["max_tokens"], 8192);
}

TEST_F(ArchitectRequests, SecondAttemptCarriesTheCorrection) {
  struct Case {
    json first;
    std::string note;
  };
  // A fenced answer is refused although the JSON inside is valid, and the note names the kind of
  // fault: malformed, failed validation or cut off.
  const Case cases[] = {
      {chat("```json\n" + kPlanReply + "\n```"),
       "前一次回答为空或不是合法 JSON。对字符串内的半角双引号、反斜线和换行使用 JSON 转义。"},
      {chat(""),
       "前一次回答为空或不是合法 JSON。对字符串内的半角双引号、反斜线和换行使用 JSON 转义。"},
      // A body that is no completion at all: the client's BadReply.
      {testing::json_reply(200, "<html>busy</html>"),
       "前一次回答为空或不是合法 JSON。对字符串内的半角双引号、反斜线和换行使用 JSON 转义。"},
      {chat(R"({"logline":"x","skeleton":"y","episodes":[]})"),
       "前一次回答校验失败（请补全简介、主线骨架和分集）。"},
      {chat("{\"logline\":", "length"),
       "前一次回答被输出上限截断。压缩解释和重复描述，保留必填字段、原文段号覆盖和关键情节。"},
  };
  for (const auto& c : cases) {
    fx.server().reset();
    fx.script(json::array({c.first, chat(kPlanReply)}));
    auto plan = ask(kShort);
    EXPECT_TRUE(plan) << c.note << (plan ? "" : plan.error());
    const auto bodies = sent();
    ASSERT_EQ(bodies.size(), 2u) << c.note;
    EXPECT_EQ(system_of(bodies[1]), system_of(bodies[0]));
    // The correction is appended to the unchanged first prompt; the failed answer is not quoted
    // back.
    EXPECT_EQ(user_of(bodies[1]),
              user_of(bodies[0]) + "\n" + c.note + "重新给出符合上述要求的完整 JSON 对象。");
    EXPECT_EQ(bodies[1]["max_tokens"], 8192) << c.note;
  }
}

TEST_F(ArchitectRequests, FinalFailures) {
  struct Case {
    json replies;
    std::string expected;
    std::size_t requests;
  };
  // The last answer decides the message: in the third case the first answer has no episodes but
  // the second lacks whole fields, and the error speaks of missing fields.
  const Case cases[] = {
      {json::array({chat("{", "length"), chat("{", "length")}),
       "DeepSeek 的剧集架构回答超过长度限制" + std::string(kHint), 2},
      {json::array({chat(""), chat("not json")}),
       "DeepSeek 返回的剧集架构为空或格式损坏" + std::string(kHint), 2},
      {json::array(
           {chat(R"({"logline":"x","skeleton":"y","episodes":[]})"), chat(R"({"logline":"x"})")}),
       "剧集架构校验失败（返回字段缺失或类型不符）" + std::string(kHint), 2},
      // A refused key is not asked again and speaks for itself.
      {json::array({testing::json_reply(401, R"({"error":{"message":"bad key"}})")}),
       ai::llm::describe_llm_error(ai::llm::LlmError::bad_key(), "DeepSeek"), 1},
  };
  for (const auto& c : cases) {
    fx.server().reset();
    fx.script(c.replies);
    auto plan = ask(kShort);
    ASSERT_FALSE(plan) << c.expected;
    EXPECT_EQ(plan.error(), c.expected);
    EXPECT_EQ(fx.server().requests().size(), c.requests) << c.expected;
  }
}

TEST_F(ArchitectRequests, LongSelectionIsSummarisedBatchByBatch) {
  // Two chapters over 40000 characters: the second chapter's 3 paragraphs
  // fill two batches, the first chapter one, all summarised in order.
  const std::string wide(30000, 'a');
  // The two 30000-character paragraphs do not share a batch, so chapter 2 splits into paragraph 0
  // and paragraphs 1–2. With one batch for chapter 1, one repeat and the plan itself that makes
  // five requests.
  const std::vector<PromptChapter> chapters = {
      {{1, "一", "h", 1, 0}, "甲"},
      {{2, "二", "h", 3, 0}, wide + "\n" + wide + "\nb"},
  };
  fx.script(json::array({
      chat(R"({"summary":"甲事"})"),
      chat(R"({"summary":"乙)", "length"),  // cut off: asked again with 3000 tokens
      chat(R"({"summary":" 乙事"})"),
      chat(R"({"summary":"丙事"})"),
      chat(
          R"({"logline":"l","skeleton":"s","episodes":[{"from":{"chapter":1,"para":0},"to":{"chapter":1,"para":0},"event":"e","hook":"h","hookKind":"危机","scenes":[{"startPara":0,"endPara":0,"intExt":"内","location":"L","timeOfDay":"夜","summary":"S"}]},{"from":{"chapter":2,"para":0},"to":{"chapter":2,"para":2},"event":"e","hook":"h","hookKind":"反转","scenes":[{"startPara":0,"endPara":2,"intExt":"内","location":"L","timeOfDay":"夜","summary":"S"}]}]})"),
  }));
  auto plan = ask(chapters);
  ASSERT_TRUE(plan) << plan.error();

  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(system_of(bodies[i]), kSummaryInstruction) << i;
  EXPECT_EQ(user_of(bodies[0]), "[段0]甲\n");
  EXPECT_EQ(user_of(bodies[1]), "[段0]" + wide + "\n");
  EXPECT_EQ(bodies[1]["max_tokens"], 1500);
  // A summary cut off at 1500 tokens gets twice the room on its repeat, unlike the plan request,
  // which stays at 8192.
  EXPECT_EQ(bodies[2]["max_tokens"], 3000);
  EXPECT_TRUE(user_of(bodies[2]).ends_with(
      "\n前一次回答被输出上限截断。压缩解释和重复描述，保留必填字段、原文段号覆盖和关键情节。"
      "重新给出符合上述要求的完整 JSON 对象。"));
  EXPECT_EQ(user_of(bodies[3]), "[段1]" + wide + "\n[段2]b\n");
  // Summaries go in as received, even with the leading space of " 乙事", while the chapter headings
  // keep the original paragraph ranges that the plan must cite.
  EXPECT_EQ(user_of(bodies[4]),
            "已确认的架构与前情：\n{\"前情\":\"\",\"前批\":null}\n所选小说：\n"
            "章 ID 1《一》段 0–0\n甲事\n章 ID 2《二》段 0–2\n 乙事\n丙事\n");
}

TEST_F(ArchitectRequests, FailedSummaryEndsTheJobAsTheArchitecture) {
  const std::vector<PromptChapter> chapters = {{{1, "一", "h", 1, 0}, std::string(40001, 'z')}};
  // A blank summary counts as missing even though the JSON is valid; after two of them no plan
  // request follows.
  fx.script(json::array({chat(R"({"summary":" "})"), chat(R"({"summary":""})")}));
  auto plan = ask(chapters);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "剧集架构校验失败（缺少章节提要）" + std::string(kHint));
  EXPECT_EQ(fx.server().requests().size(), 2u);
}

}  // namespace
}  // namespace architect_requests_test
}  // namespace quillstead::screenplay
