/*
 * Checks how a model-style JSON reply becomes script scenes, and how those scenes are tidied
 * afterwards. The tests build a passage of three paragraphs, write a reply as JSON text and hand
 * both, for episodes together with a plan, to the reader, which returns either scenes or an error
 * with a kind and a message. Reply scenes are matched to plan scenes by position, so their number
 * and order must agree. Tidying is tested apart from this, on scenes built by hand, and changes
 * them in place. The passage is made anew for each test, while the plan and the two sample scenes
 * are shared constants.
 */
#include "convert/scene_checks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "convert/scene_request.h"

namespace quillstead::convert {
namespace scene_checks_test {
namespace {

using nlohmann::json;
using script::BlockType;
using K = ReplyError::Kind;

// Three paragraphs parted by line feeds and numbered from 0. Every paragraph number in the plans
// and replies below refers to them, so 2 is the last valid one.
constexpr std::string_view kText = "林照上山。\n陆衡说：“来得慢。”\n林照跪下。";

// The people are set before the lines are made, because source_lines takes them. The lines carry
// offsets into the text, so the two must stay in step; one test below breaks that on purpose.
SceneSource passage() {
  SceneSource p;
  p.text = std::string(kText);
  p.title = "第一章";
  p.people = {{12, "林照", {"阿照"}}, {7, "陆衡", {}}};
  p.lines = source_lines(kText, 0, {}, p.people);
  return p;
}

// Both paragraph numbers are included in the scene: 0 to 1 is two paragraphs, and 2 to 2 is one.
script::OutlineScene outline(std::uint64_t start, std::uint64_t end, std::string location,
                             std::string time, std::vector<std::string> characters = {}) {
  script::OutlineScene s;
  s.int_ext = "外";
  s.location = std::move(location);
  s.time_of_day = std::move(time);
  s.start_para = start;
  s.end_para = end;
  s.characters = std::move(characters);
  s.summary = "要点";
  return s;
}

script::EpisodePlan plan_of(std::vector<script::OutlineScene> scenes) {
  script::EpisodePlan plan;
  plan.scenes = std::move(scenes);
  return plan;
}

// The two scenes cover the passage without a gap. The second has neither a time nor an inside or
// outside mark, so a reply that leaves them out as well shows which defaults are used.
const script::EpisodePlan kPlan = plan_of({outline(0, 1, "山门", "夜", {"林照"}), [] {
                                             auto s = outline(2, 2, "柴房", "");
                                             s.int_ext.clear();
                                             return s;
                                           }()});

// Without para the member is left out altogether, not set to null. Such a block counts as having
// no source when the share of sourced blocks is worked out.
json block(std::string type, std::string text, std::optional<int> para = {}) {
  json b = {{"type", std::move(type)}, {"text", std::move(text)}};
  if (para) b["sourcePara"] = *para;
  return b;
}

// The heading has a place but an empty time, which has to come from the plan. The cast mixes an
// alias of card 12 with 路人, who has no card.
const json kFirst = {
    {"heading", {{"intExt", "外"}, {"location", "山门"}, {"timeOfDay", ""}}},
    {"cast", {"阿照", "路人"}},
    {"blocks",
     {block("action", "林照走上山道。", 0),
      {{"type", "speech"}, {"name", "陆衡"}, {"text", "来得慢。"}, {"sourcePara", 1}}}}};
// With an empty heading and no cast, everything but the blocks has to come from the plan or the
// defaults.
const json kSecond = {{"heading", json::object()}, {"blocks", {block("action", "林照跪下。", 2)}}};

// The error as text, for readable failures: its kind's number and message.
std::string shown(const ReplyError& e) {
  return std::to_string(static_cast<int>(e.kind)) + " " + e.message;
}

// Starting from an empty array keeps the member an array when no scenes are given; otherwise it
// would be null, and the outline case without scenes would test a wrong type instead.
std::string reply(const std::vector<json>& scenes) {
  json out = json::object();
  out["scenes"] = json::array();
  for (const auto& s : scenes) out["scenes"].push_back(s);
  return out.dump();
}

TEST(CheckEpisodeReply, BuildsScenesFromAGoodReply) {
  const auto p = passage();
  auto checked = check_episode_reply(reply({kFirst, kSecond}), kPlan, p, {"林照", "陆衡"});
  ASSERT_TRUE(checked) << checked.error().message;
  ASSERT_EQ(checked->scenes.size(), 2u);
  const auto& one = checked->scenes[0];
  EXPECT_EQ(one.id, "scene-1");
  EXPECT_EQ(one.heading, "山门");
  // The reply's time is empty, so 夜 comes from the plan's first scene.
  EXPECT_EQ(one.slug, (script::HeadingSlug{"夜", "外"}));
  // 阿照 is an alias of one card and becomes its id, while 路人 matches none and stays a name. 陆衡
  // speaks in the scene but is not added to the cast at this step.
  EXPECT_EQ(one.cast, (std::vector<script::CastRef>{std::int64_t{12}, std::string("路人")}));
  EXPECT_EQ(one.source, (script::SourceRange{p.lines[0].start, p.lines[1].end}));
  // The hash covers paragraphs 0 and 1 with the line feed between them, which is the same stretch
  // as the source range above.
  EXPECT_EQ(one.source_prose_hash, scene_source_hash("林照上山。\n陆衡说：“来得慢。”"));
  EXPECT_EQ(one.blocks.size(), 2u);
  // The speech block names its speaker in a member of its own, and that name leads to card 7.
  EXPECT_EQ(one.blocks[1].entity_id, 7);
  EXPECT_FALSE(one.manual_edited);
  const auto& two = checked->scenes[1];
  EXPECT_EQ(two.id, "scene-2");
  EXPECT_EQ(two.heading, "柴房");
  // Neither the reply nor the plan gives these two values, so they fall back to 日 and 内, while the
  // place 柴房 is still taken from the plan.
  EXPECT_EQ(two.slug, (script::HeadingSlug{"日", "内"}));
  EXPECT_EQ(two.source, (script::SourceRange{p.lines[2].start, p.lines[2].end}));

  // The same scenes as a bare array, after another member, with line feeds behind.
  const std::string forms[] = {
      json::array({kFirst, kSecond}).dump(),
      json{{"notes", "x"}, {"scenes", json::array({kFirst, kSecond})}}.dump(),
      reply({kFirst, kSecond}) + "\n\r\n"};
  for (const auto& form : forms) {
    // The last argument is empty here, unlike in the first call, and the scenes are expected to be
    // equal all the same.
    auto again = check_episode_reply(form, kPlan, p, {});
    ASSERT_TRUE(again) << form;
    EXPECT_EQ(again->scenes, checked->scenes) << form;
  }
}

// The two kinds part the failures: BadJson, with no message, is for text that is not exactly one
// JSON value, and Invalid is for a value that was read but breaks a rule, with the rule in its
// message. Line feeds after the value are accepted in the test above, but words or a code fence
// are not.
TEST(CheckEpisodeReply, RefusesEachBrokenRuleWithItsDetail) {
  const auto p = passage();
  const json unsourced = block("plain", "风吹过。");
  // Ten blocks put the two arrays on either side of the 40% rule: 3 of 10 is 30% and is refused, 4
  // of 10 is exactly 40% and passes, so the limit itself is allowed.
  json blocks_3_of_10 = json::array();
  json blocks_4_of_10 = json::array();
  for (int i = 0; i < 10; ++i) {
    blocks_3_of_10.push_back(i < 3 ? block("action", "林照抬手" + std::to_string(i), 0)
                                   : unsourced);
    blocks_4_of_10.push_back(i < 4 ? block("action", "林照抬手" + std::to_string(i), 0)
                                   : unsourced);
  }
  // One scene over the whole passage, so paragraph 0, which the sourced blocks cite, lies inside
  // it and the share of sourced blocks is what decides.
  const auto one_scene = plan_of({outline(0, 2, "山门", "日")});
  struct Case {
    const char* name;
    std::string reply;
    script::EpisodePlan plan;
    std::optional<ReplyError> error;  // none: accepted
  };
  const std::string field = "返回字段缺失或类型不符";
  // A repeated scenes member is refused; neither of the two is picked. In the range rows the plan
  // is at fault, not the reply: paragraph 3 does not exist, and 2 to 1 runs backwards. In the row
  // after them the second scene covers only paragraph 2 but cites 0.
  const Case cases[] = {
      {"empty", "", kPlan, ReplyError{K::BadJson, {}}},
      {"blank", " \n\t", kPlan, ReplyError{K::BadJson, {}}},
      {"code fence", "```json\n" + reply({kFirst, kSecond}) + "\n```", kPlan,
       ReplyError{K::BadJson, {}}},
      {"text after the value", reply({kFirst, kSecond}) + "\n完成", kPlan,
       ReplyError{K::BadJson, {}}},
      {"a string", "\"场景\"", kPlan, ReplyError{K::Invalid, field}},
      {"null", "null", kPlan, ReplyError{K::Invalid, field}},
      {"no scenes member", R"({"notes":[]})", kPlan, ReplyError{K::Invalid, field}},
      {"scenes twice", R"({"scenes":[],"scenes":[]})", kPlan, ReplyError{K::Invalid, field}},
      {"scenes not an array", R"({"scenes":{}})", kPlan, ReplyError{K::Invalid, field}},
      {"a scene without blocks", reply({kFirst, json{{"cast", json::array()}}}), kPlan,
       ReplyError{K::Invalid, field}},
      {"scene count", reply({kFirst}), kPlan,
       ReplyError{K::Invalid, "场次数与架构不符，应有 2 场，收到 1 场"}},
      {"range outside the passage", reply({kSecond}), plan_of({outline(2, 3, "柴房", "日")}),
       ReplyError{K::Invalid, "场次段号越界"}},
      {"range reversed", reply({kSecond}), plan_of({outline(2, 1, "柴房", "日")}),
       ReplyError{K::Invalid, "场次段号越界"}},
      {"a paragraph of another scene",
       reply({kFirst, json{{"blocks", json::array({block("action", "林照走。", 0)})}}}), kPlan,
       ReplyError{K::Invalid, "剧本块引用了场景之外的段落"}},
      {"three of ten blocks sourced", reply({json{{"blocks", blocks_3_of_10}}}), one_scene,
       ReplyError{K::Invalid, "至少 40% 的剧本块应带原文段号"}},
      {"four of ten blocks sourced", reply({json{{"blocks", blocks_4_of_10}}}), one_scene,
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_episode_reply(c.reply, c.plan, p, {});
    // An accepted reply holds no error, so the case must end here, before the code below reads
    // one.
    if (!c.error) {
      EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : checked.error().message);
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(shown(checked.error()), shown(*c.error)) << c.name;
  }
}

TEST(CheckEpisodeReply, APassageWhoseLinesNoLongerFitItsTextIsRefused) {
  auto p = passage();
  // The text is replaced after passage() has worked out the lines, which keep the offsets of the
  // longer text. The second paragraph, part of the first scene, then ends beyond the text, and the
  // scene is refused, not cut short.
  p.text = "林照上山。";  // shorter than the lines say
  auto checked = check_episode_reply(reply({kFirst, kSecond}), kPlan, p, {});
  ASSERT_FALSE(checked);
  EXPECT_EQ(shown(checked.error()), shown({K::Invalid, "不能定位场次原文"}));
}

TEST(CheckEpisodeReply, AnAliasOfTwoCardsStaysAName) {
  auto p = passage();
  // 阿照 now belongs to cards 12 and 9. Since the alias no longer points to one person it stays as
  // written, while 陆衡 in the same cast still becomes card 7.
  p.people.push_back({9, "林昭", {"阿照"}});
  const json scene = {{"cast", {"阿照", "陆衡"}}, {"blocks", {block("action", "林照上山。", 0)}}};
  auto checked = check_episode_reply(reply({scene}), plan_of({outline(0, 2, "山门", "日")}), p, {});
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->scenes[0].cast,
            (std::vector<script::CastRef>{std::string("阿照"), std::int64_t{7}}));
}

// The scenes must start at paragraph 0, follow one another without a gap and end at paragraph 2.
// Skipping 1 or reaching 3 gives the message about order, while stopping at 1, or giving no scenes
// at all, gives the one about text left uncovered.
TEST(ReadOutlineReply, ReadsScenesAndChecksTheirRanges) {
  const auto p = passage();
  const auto scene = [](int start, int end, std::string int_ext = "内") {
    return json{{"startPara", start}, {"endPara", end},    {"intExt", std::move(int_ext)},
                {"location", "山门"}, {"timeOfDay", "日"}, {"summary", "要点"}};
  };
  struct Case {
    const char* name;
    std::string reply;
    std::optional<ReplyError> error;
  };
  const Case cases[] = {
      {"two scenes", reply({scene(0, 1), scene(2, 2)}), std::nullopt},
      {"bare array", json::array({scene(0, 2)}).dump(), std::nullopt},
      {"gap", reply({scene(0, 0), scene(2, 2)}),
       ReplyError{K::Invalid, "场景段号必须按顺序覆盖整个范围，且不能重叠"}},
      {"beyond the batch", reply({scene(0, 3)}),
       ReplyError{K::Invalid, "场景段号必须按顺序覆盖整个范围，且不能重叠"}},
      {"bad intExt", reply({scene(0, 2, "室内")}),
       ReplyError{K::Invalid, "场景地点、时间或人物格式有误"}},
      {"not covered", reply({scene(0, 1)}), ReplyError{K::Invalid, "场景大纲未覆盖全部原文"}},
      {"no scenes", reply({}), ReplyError{K::Invalid, "场景大纲未覆盖全部原文"}},
      {"summary missing",
       reply({json{{"startPara", 0},
                   {"endPara", 2},
                   {"intExt", "内"},
                   {"location", "山门"},
                   {"timeOfDay", "日"}}}),
       ReplyError{K::Invalid, "返回字段缺失或类型不符"}},
      {"not json", "scenes:", ReplyError{K::BadJson, {}}},
  };
  for (const auto& c : cases) {
    auto scenes = read_outline_reply(p.lines, c.reply);
    if (!c.error) {
      ASSERT_TRUE(scenes) << c.name << ": " << scenes.error().message;
      // back() needs at least one scene. An accepted outline has one, because an empty list does
      // not cover the passage.
      EXPECT_EQ(scenes->back().end_para, 2u) << c.name;
      continue;
    }
    ASSERT_FALSE(scenes) << c.name;
    EXPECT_EQ(shown(scenes.error()), shown(*c.error)) << c.name;
  }
}

// The id is fixed, so the two scenes of the test below share it and are told apart by their
// position.
script::Scene scene_with(std::vector<script::CastRef> cast, std::vector<script::Block> blocks) {
  script::Scene s;
  s.id = "scene-1";
  s.cast = std::move(cast);
  s.blocks = std::move(blocks);
  return s;
}

// The first scene exercises the repairs: a merged name in the cast and before the colon, a person
// not yet introduced and an open flashback. The second holds what should be left alone, apart from
// a cast id without a person.
TEST(TidyEpisodeCast, MergedNamesAndFirstAppearances) {
  screenplay::Surgery surgery;
  surgery.merged = {{"林照", {"阿照", "小照"}}};
  const std::map<std::int64_t, std::string> people{{12, "林照"}, {7, "陆衡"}};
  // The spaces around 外门弟子 are there to be trimmed before the identity goes into a caption.
  const std::map<std::string, std::string> identities{{"林照", "  外门弟子 "}, {"陆衡", "师父"}};
  std::vector<script::Scene> scenes = {
      scene_with({std::string("阿照")},
                 {{BlockType::Speech, "阿照（低声）：走吧。", std::nullopt, std::nullopt},
                  {BlockType::Flash, "[闪回]：旧事", std::nullopt, std::nullopt}}),
      scene_with({std::int64_t{12}, std::int64_t{7}, std::int64_t{99}},
                 {{BlockType::Flash, "[字幕]：陆衡——师父", std::nullopt, std::nullopt},
                  {BlockType::Action, "陆衡抬手。", 7, std::nullopt}}),
  };
  // 路人 was on screen earlier but is in neither scene, so the name holds back no caption here.
  const std::set<std::string> on_screen{"路人"};
  const auto changes = tidy_episode_cast(scenes, identities, surgery, people, on_screen);

  EXPECT_EQ(scenes[0].cast, (std::vector<script::CastRef>{std::int64_t{12}}));
  // The two blocks become four: a caption is put in front for 林照, who appears for the first time,
  // and a cut back is added at the end for the flashback.
  ASSERT_EQ(scenes[0].blocks.size(), 4u);
  EXPECT_EQ(scenes[0].blocks[0].text, "[字幕]：林照——外门弟子");
  // The name before the colon changes to the one it was merged into, while the note in brackets
  // and the words stay as they were.
  EXPECT_EQ(scenes[0].blocks[1].text, "林照（低声）：走吧。");
  // The block had no card. It gets 12 because the new name, 林照, is that of a person of the
  // passage; 阿照 is not in that map.
  EXPECT_EQ(scenes[0].blocks[1].entity_id, 12);
  EXPECT_EQ(scenes[0].blocks[3].text, "[切回]：");
  // 林照 was introduced in the first scene; 陆衡 has a caption already; the
  // card 99 is no person of the passage.
  EXPECT_EQ(scenes[1].cast, (std::vector<script::CastRef>{std::int64_t{12}, std::int64_t{7}}));
  // The count stays at two because no caption is due and because a [字幕] line, though of the flash
  // type, opens nothing that would need a cut back.
  ASSERT_EQ(scenes[1].blocks.size(), 2u);
  EXPECT_EQ(scenes[1].blocks[0].text, "[字幕]：陆衡——师父");
  // Scene 1: the speaker, the cut back, the caption, the cast; scene 2: the cast.
  EXPECT_EQ(changes, 5u);
  EXPECT_EQ(on_screen, (std::set<std::string>{"路人"}));

  // Tidied once, nothing changes any more but the names already shown.
  EXPECT_EQ(tidy_episode_cast(scenes, {}, surgery, people, {"林照", "陆衡"}), 0u);
}

}  // namespace
}  // namespace scene_checks_test
}  // namespace quillstead::convert
