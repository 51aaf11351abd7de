/*
 * Runs request_scene and generate_scene through a DeepSeekProvider against the fixture's scripted
 * server. Replies queued with fx.script are served in order, and sent() reads back the request
 * bodies, so tests can check both the result and what was asked. request_scene re-asks once with a
 * note on the failure, and splits the source when it is too long or the answer is cut off twice.
 * generate_scene adds the passage's prompts and builds the final scene with cast, blocks, span and
 * hash.
 */
#include "convert/scene_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "convert/scene_prompts.h"
#include "llm/chat_fixture.h"
#include "llm/error_text.h"
#include "llm/providers.h"
#include "text/utf8.h"

namespace quillstead::convert {
namespace scene_request_test {
namespace {

using nlohmann::json;
using K = ScriptAiError::Kind;

constexpr std::string_view kSystem = "编剧规则";
constexpr std::string_view kBrief = "本场：外 · 山门 · 晨\n\n";
const std::string kFenceNote =
    "前一次回答为空或不是合法 JSON。对字符串内的半角双引号、反斜线和换行使用 JSON 转义。";
const std::string kCutNote =
    "前一次回答被输出上限截断。压缩解释和重复描述，保留必填字段、原文段号覆盖和关键情节。";
const std::string kAgain = "重新给出符合上述要求的完整 JSON 对象。";

json chat(std::string content, const char* finish = "stop") {
  return {{"chat", {{"content", std::move(content)}, {"finishReason", finish}}}};
}

// A scene answer: its heading, cast and blocks (type, text, paragraph).
std::string scene_json(std::vector<std::string> cast,
                       std::vector<std::tuple<std::string, std::string, std::optional<int>>> blocks,
                       std::string location = "山门") {
  json b = json::array();
  for (auto& [type, text, para] : blocks) {
    json one = {{"type", type}, {"text", text}};
    if (para) one["sourcePara"] = *para;
    b.push_back(std::move(one));
  }
  return json{{"heading", {{"intExt", "外"}, {"location", location}, {"timeOfDay", "晨"}}},
              {"cast", cast},
              {"blocks", b}}
      .dump();
}

const std::string kGood = scene_json({"林照"}, {{"action", "林照推开山门。", 0}});

std::string chars(std::size_t n, std::string_view unit = "字") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Lines as the extraction gives them: consecutive, numbered from 0.
std::vector<SourceLine> lines_of(const std::vector<std::string>& texts) {
  std::vector<SourceLine> out;
  // Offsets count UTF-16 units, with one unit between lines for the line feed: 林照上山。 takes 0 to 5,
  // end exclusive, and the next line starts at 6.
  std::uint64_t at = 0;
  for (const auto& t : texts) {
    const std::uint64_t end = at + text::utf16_length(t);
    out.push_back({t, {}, out.size(), at, end, 0});
    at = end + 1;
  }
  return out;
}

class SceneRequest : public ::testing::Test {
 protected:
  testing::ChatFixture fx;
  std::shared_ptr<ai::llm::DeepSeekProvider> client =
      std::make_shared<ai::llm::DeepSeekProvider>(fx.parts());
  const std::vector<MentionedCard> people = {{12, "林照", {"阿照"}}};

  std::vector<json> sent() {
    std::vector<json> out;
    for (const auto& r : fx.server().requests()) out.push_back(json::parse(r.body));
    return out;
  }
  static std::string user_of(const json& body) { return body["messages"][1]["content"]; }
  static std::string system_of(const json& body) { return body["messages"][0]["content"]; }
  std::expected<script::WrittenScene, ScriptAiError> ask(const std::vector<SourceLine>& lines) {
    return request_scene(lines, kSystem, kBrief, *client, people);
  }
};

TEST_F(SceneRequest, OneRequestCarriesTheBriefAndTheListing) {
  fx.script(chat(kGood));
  const auto lines = lines_of({"林照上山。", chars(2993)});  // size 6 + 2994 = 3000
  // This is the largest size shown here to go out whole; the 3003 of the long-source test is
  // split.
  ASSERT_EQ(source_size(lines), 3000u);
  auto scene = ask(lines);
  ASSERT_TRUE(scene) << scene.error().message;
  ASSERT_EQ(scene->units.size(), 1u);
  EXPECT_EQ(scene->units[0].text, "林照推开山门。");
  EXPECT_EQ(scene->units[0].source, (script::SourceRange{lines[0].start, lines[0].end}));
  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(system_of(bodies[0]), kSystem);
  EXPECT_EQ(user_of(bodies[0]),
            std::string(kBrief) + "当前原文：\n[段0]林照上山。\n[段1]" + chars(2993) + "\n");
  EXPECT_EQ(bodies[0]["max_tokens"], 4096);
}

TEST_F(SceneRequest, TheReAskAppendsTheFailureNoteNeverTheFailedAnswer) {
  struct Case {
    json first;
    std::string note;
    int second_limit;
  };
  // Valid JSON inside a code fence counts as no JSON, and so does a 200 reply with an HTML body. A
  // speech without a name breaks a rule, and its note quotes the rule. Only the cut-off answer
  // raises the token limit, from 4096 to 8192.
  const Case cases[] = {
      {chat("```json\n" + kGood + "\n```"), kFenceNote, 4096},
      {testing::json_reply(200, "<html>busy</html>"), kFenceNote, 4096},
      {chat(scene_json({}, {{"speech", "走吧", 0}})),
       "前一次回答校验失败（对白缺少有效的角色名、提示或文字）。", 4096},
      {chat(R"({"heading":{"intExt":"外"},"blocks":[{"type":"action","text":"林)", "length"),
       kCutNote, 8192},
  };
  for (const auto& c : cases) {
    fx.server().reset();
    fx.script(json::array({c.first, chat(kGood)}));
    auto scene = ask(lines_of({"林照上山。"}));
    EXPECT_TRUE(scene) << c.note << (scene ? "" : scene.error().message);
    const auto bodies = sent();
    ASSERT_EQ(bodies.size(), 2u) << c.note;
    EXPECT_EQ(system_of(bodies[1]), system_of(bodies[0]));
    EXPECT_EQ(user_of(bodies[1]), user_of(bodies[0]) + "\n" + c.note + kAgain) << c.note;
    EXPECT_EQ(bodies[1]["max_tokens"], c.second_limit) << c.note;
  }
}

TEST_F(SceneRequest, FinalFailuresAndNoThirdAttempt) {
  struct Case {
    const char* name;
    json replies;
    ScriptAiError::Kind kind;
    std::string message;
    std::size_t requests;
  };
  // Two bad answers end the request. With two broken rules the message is the second one's: its
  // marker has no kind, while the first answer held no marker at all. A refused key is not
  // re-asked, so it costs one request.
  const Case cases[] = {
      {"two code fences", json::array({chat("```\n{}\n```"), chat("```\n{}\n```")}), K::BadJson, "",
       2},
      {"two broken rules",
       json::array({chat(scene_json({}, {{"transition", "黑屏", {}}})),
                    chat(scene_json({}, {{"marker", "字幕", {}}}))}),
       K::Invalid, "无法识别标记种类", 2},
      {"a refused key", json::array({testing::json_reply(401, R"({"error":{"message":"bad"}})")}),
       K::Llm, "", 1},
  };
  for (const auto& c : cases) {
    fx.server().reset();
    fx.script(c.replies);
    auto scene = ask(lines_of({"林照上山。"}));
    ASSERT_FALSE(scene) << c.name;
    EXPECT_EQ(scene.error().kind, c.kind) << c.name;
    EXPECT_EQ(scene.error().message, c.message) << c.name;
    EXPECT_EQ(sent().size(), c.requests) << c.name;
  }
}

TEST_F(SceneRequest, ALongSourceIsWrittenInHalvesAndJoined) {
  // Size 3003: the cut falls after the first paragraph (its size 1001).
  const auto lines = lines_of({chars(1000, "甲"), chars(1000, "乙"), chars(1000, "丙")});
  // The second answer cites paragraphs 1 and 2, as both halves keep the numbering of the whole
  // source.
  fx.script(json::array(
      {chat(scene_json({"林照", "路人"}, {{"action", "林照起身。", 0},
                                          {"plain", "山风吹过。", {}},
                                          {"transition", "黑屏切一下", {}}})),
       chat(scene_json({"陆衡", "林照"}, {{"action", "陆衡到了。", 1}, {"action", "林照跪下。", 2}},
                       "柴房"))}));
  auto scene = ask(lines);
  ASSERT_TRUE(scene) << scene.error().message;
  // The first half's heading wins over 柴房, and the cast is merged in order of first appearance,
  // with 林照 listed once.
  EXPECT_EQ(scene->heading.location, "山门");
  EXPECT_EQ(scene->cast, (std::vector<std::string>{"林照", "路人", "陆衡"}));
  std::vector<std::string> texts;
  for (const auto& u : scene->units) texts.push_back(u.text);
  // The transition yields no unit in the joined scene, though its text does appear in the tail
  // sent with the second half.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"林照起身。", "山风吹过。", "陆衡到了。", "林照跪下。"}));

  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(user_of(bodies[0]), scene_user_text(kBrief, {lines[0]}));
  // The tail holds the last two blocks of the first answer, joined by a space, so the model can go
  // on from there; 林照起身。 is left out.
  EXPECT_EQ(user_of(bodies[1]),
            scene_user_text(std::string(kBrief) +
                                "这是同一场的后续，紧接上一段。上一段末尾：山风吹过。 黑屏切一下\n",
                            {lines[1], lines[2]}));
}

TEST_F(SceneRequest, AnAnswerCutOffTwiceIsWrittenInHalves) {
  const auto lines = lines_of({"林照上山。", "陆衡收徒。"});
  // The source is short, so it is the two cut-off answers that force the split: first try, re-ask,
  // then one request a half.
  fx.script(json::array({chat("{", "length"), chat("{", "length"),
                         chat(scene_json({}, {{"action", "林照上山。", 0}})),
                         chat(scene_json({}, {{"action", "陆衡收徒。", 1}}))}));
  auto scene = ask(lines);
  ASSERT_TRUE(scene) << scene.error().message;
  EXPECT_EQ(scene->units.size(), 2u);
  const auto bodies = sent();
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_EQ(bodies[1]["max_tokens"], 8192);
  EXPECT_EQ(user_of(bodies[2]), scene_user_text(kBrief, {lines[0]}));
}

TEST(HalveSourceLines, CutsTheLongestParagraphAtASentenceEndNearItsMiddle) {
  // One paragraph: no line feed to cut at.
  const auto single = [](const std::string& text) { return halve_source_lines(lines_of({text})); };
  // 5000 characters with the 。 100 and 1300 characters before the middle.
  const std::string near = chars(2400) + "。" + chars(2599);
  // This 。 is too far away to be used, so the cut falls at the exact middle, 2500.
  const std::string far = chars(1200) + "。" + chars(3799);
  auto one = single(near);
  ASSERT_TRUE(one);
  EXPECT_EQ(text::char_count(one->first[0].text), 2401u);
  EXPECT_TRUE(one->first[0].text.ends_with("。"));
  EXPECT_EQ(one->first[0].start, 0u);
  EXPECT_EQ(one->first[0].end, 2401u);
  // The second half starts where the first ends, with no gap, as no line feed lies between them.
  EXPECT_EQ(one->second[0].start, 2401u);
  EXPECT_EQ(one->second[0].end, 5000u);
  EXPECT_EQ(one->second[0].index, 0u);
  auto two = single(far);
  ASSERT_TRUE(two);
  EXPECT_EQ(text::char_count(two->first[0].text), 2500u);
  EXPECT_FALSE(single("字"));
  EXPECT_FALSE(halve_source_lines({}));
}

class GenerateScene : public SceneRequest {
 protected:
  SceneSource passage;
  void SetUp() override {
    passage.title = "第一章";
    // Must equal the lines below joined by line feeds, or the offsets from lines_of would point at
    // other text.
    passage.text = "林照上山。\n陆衡收徒。\n林照跪下。";
    passage.people = {{12, "林照", {"阿照"}}, {7, "陆衡", {}}};
    passage.lines = lines_of({"林照上山。", "陆衡收徒。", "林照跪下。"});
  }
  SceneStep step(bool from_outline) {
    SceneStep s;
    s.scene_id = "scene-2";
    s.previous = "柴房 林照睡下";
    s.passage = &passage;
    s.outline.int_ext = "内";
    s.outline.location = "大殿";
    s.outline.time_of_day = "夜";
    // Paragraphs 1 to 2, both included and counted from 0, so the first line stays out of the
    // request.
    s.outline.start_para = 1;
    s.outline.end_para = 2;
    // 陆衡 has a card and is stored in the cast as its id, 7; 路人 has none and stays a name.
    s.outline.characters = {"陆衡", "路人"};
    s.outline.summary = "收徒";
    s.fidelity = script::Fidelity::Faithful;
    s.heading_from_outline = from_outline;
    return s;
  }
};

TEST_F(GenerateScene, TheSceneTakesItsHeadingCastSpanAndHash) {
  const std::string answer =
      R"({"heading":{"intExt":"外","location":"山门","timeOfDay":"晨"},"cast":["阿照"],"blocks":[)"
      R"({"type":"action","text":"陆衡抬手。","sourcePara":1},{"type":"action","text":"陆衡转身。","sourcePara":1},)"
      R"({"type":"speech","name":"掌门","text":"收下吧。"},{"type":"marker","kind":"flashback","text":"旧事"}]})";
  for (const bool from_outline : {true, false}) {
    fx.server().reset();
    fx.script(chat(answer));
    auto scene = generate_scene(step(from_outline), *client);
    ASSERT_TRUE(scene) << scene.error().message;
    EXPECT_EQ(scene->id, "scene-2");
    if (from_outline) {
      EXPECT_EQ(scene->heading, "大殿");
      EXPECT_EQ(scene->slug, (script::HeadingSlug{"夜", "内"}));
    } else {
      EXPECT_EQ(scene->heading, "山门");
      EXPECT_EQ(scene->slug, (script::HeadingSlug{"晨", "外"}));
    }
    // Outline names, then the reply's cast (阿照 is no exact name), then speakers.
    EXPECT_EQ(scene->cast,
              (std::vector<script::CastRef>{std::int64_t{7}, std::string("路人"),
                                            std::string("阿照"), std::string("掌门")}));
    std::vector<std::string> texts;
    for (const auto& b : scene->blocks) texts.push_back(b.text);
    // Two actions on the same paragraph with the same subject are joined and the second 陆衡
    // dropped. The flashback is still open at the end, so a closing [切回] is added that the answer
    // does not contain.
    EXPECT_EQ(texts, (std::vector<std::string>{"陆衡抬手，转身。", "掌门：收下吧。", "[闪回]：旧事",
                                               "[切回]："}));
    // The span comes from the outline's range, 6 to 17 here, though the answer cites only
    // paragraph 1.
    EXPECT_EQ(scene->source, (script::SourceRange{passage.lines[1].start, passage.lines[2].end}));
    EXPECT_EQ(scene->source_prose_hash, scene_source_hash("陆衡收徒。\n林照跪下。"));
    // The hash ignores spaces, line breaks and this punctuation, so the rewritten form gives the
    // same value.
    EXPECT_EQ(scene->source_prose_hash, scene_source_hash("陆衡 收徒，林照跪下"));
    EXPECT_FALSE(scene->manual_edited);

    const auto bodies = sent();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(system_of(bodies[0]), scene_system_text(passage, script::Fidelity::Faithful));
    EXPECT_EQ(user_of(bodies[0]), scene_block(step(from_outline).outline, "柴房 林照睡下") +
                                      "当前原文：\n[段1]陆衡收徒。\n[段2]林照跪下。\n");
  }
}

TEST_F(GenerateScene, AnOutlineRangeOutsideThePassageIsRefusedUnsent) {
  // The last paragraph is number 2, so 1 to 3 runs past the end, and 2 to 1 is reversed.
  for (const auto& [start, end] : {std::pair{1, 3}, std::pair{2, 1}}) {
    auto s = step(true);
    s.outline.start_para = static_cast<std::uint64_t>(start);
    s.outline.end_para = static_cast<std::uint64_t>(end);
    auto scene = generate_scene(s, *client);
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().kind, K::Invalid);
    EXPECT_EQ(scene.error().message, "场次段号越界");
  }
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace scene_request_test
}  // namespace quillstead::convert
