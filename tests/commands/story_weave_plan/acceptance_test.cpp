// The checks a model reply passes before anything of it is answered: counts,
// lengths, repeated or blocked titles and kinds, the items a direction
// cites, and the answer it becomes.
#include "commands/story_weave_plan/acceptance.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillstead::commands::story_weave_plan {
namespace acceptance_test {

using nlohmann::json;

// Null ids leave the inspirationIds member out altogether, while an empty array is still written,
// so the two can be tested apart. The reason is padded with spaces to show trimming.
json direction(std::string kind, std::string title, json ids = nullptr) {
  json d{{"kind", kind}, {"title", title}, {"reason", " 一句理由 "}};
  if (!ids.is_null()) d["inspirationIds"] = ids;
  return d;
}

std::string reply(const json& directions) { return json{{"directions", directions}}.dump(); }

// The kinds are deliberately out of the answer's order, and all five directions cite the same ids.
json five(json ids = nullptr) {
  return {direction("伏笔", "旧信", ids), direction("转折", "叛徒", ids),
          direction("顺推", "夜渡", ids), direction("代价", "断粮", ids),
          direction("关系", "结盟", ids)};
}

// Each title here blocks a direction in the refusal cases. The padded one must also match the same
// title without spaces.
PlanRequest plan() {
  PlanRequest r;
  r.chain = {{"渡口", "", {}}};
  r.branch_path = {{" 追兵 ", "", {}}};
  r.avoid = {"烧船"};
  return r;
}

TEST(DirectionReplies, AnAcceptedReplyIsSortedByDimensionAndTrimmed) {
  // The expected text is compared whole, so the order of members counts as well as the order of
  // directions.
  auto answer = accept_directions(reply(five()), direction_rules(plan(), {}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), R"({"status":"ready","directions":[)"
                            R"({"kind":"顺推","title":"夜渡","reason":"一句理由"},)"
                            R"({"kind":"关系","title":"结盟","reason":"一句理由"},)"
                            R"({"kind":"转折","title":"叛徒","reason":"一句理由"},)"
                            R"({"kind":"代价","title":"断粮","reason":"一句理由"},)"
                            R"({"kind":"伏笔","title":"旧信","reason":"一句理由"}]})");
  // Without chosen items, four directions are enough; three are refused in the next test.
  json four = five();
  four.erase(4);
  EXPECT_TRUE(accept_directions(reply(four), direction_rules(plan(), {})));
}

TEST(DirectionReplies, AnyFlawRefusesTheWholeReply) {
  // Swaps one entry of an otherwise accepted reply, so a refusal comes from that entry alone.
  auto with = [](std::size_t i, json d) {
    json list = five();
    list[i] = std::move(d);
    return reply(list);
  };
  json three = five();
  three.erase(3);
  // After the first erase the old fifth entry sits at index 3, so the same index removes it too
  // and three remain.
  three.erase(3);
  const std::pair<const char*, std::string> cases[] = {
      {"three directions", reply(three)},
      {"a title on the extension path", with(0, direction("伏笔", "追兵"))},
      {"a title to avoid, spaced", with(0, direction("伏笔", "　烧船"))},
      {"a main-line title", with(0, direction("伏笔", "渡口"))},
      {"a question", with(0, direction("伏笔", "谁来了？"))},
      {"an arrow", with(0, direction("伏笔", "渡口→山"))},
      {"fifteen characters", with(0, direction("伏笔", "一二三四五六七八九十一二三四五"))},
      {"a repeated title", with(0, direction("伏笔", "叛徒"))},
      {"a repeated kind", with(0, direction("转折", "旧信"))},
      {"items without any chosen", with(0, direction("伏笔", "旧信", {1}))},
      {"a control character", with(0, direction("伏笔", "旧\u0007信"))},
      {"not JSON", "好的：" + reply(five())},
  };
  for (const auto& [what, text] : cases)
    EXPECT_FALSE(accept_directions(text, direction_rules(plan(), {}))) << what;
  // Fourteen characters is the longest title accepted, one fewer than the refused case above. The
  // count is of characters, as these take 42 bytes in UTF-8.
  EXPECT_TRUE(accept_directions(with(0, direction("伏笔", "十四个字十四个字十四个字十四")),
                                direction_rules(plan(), {})));
}

TEST(DirectionReplies, ItemNumbersBecomeTheItemsIds) {
  const auto rules = direction_rules(plan(), {41, 42});
  auto answer = accept_directions(reply(five({2, 1})), rules);
  ASSERT_TRUE(answer);
  // Item numbers count from 1 in the order of the chosen ids: 2 becomes 42 and 1 becomes 41, and
  // the order cited is kept.
  EXPECT_EQ((*answer)["directions"][0]["inspirationIds"], json({42, 41}));
  // In turn: a number past the two items, a repeated one, an empty list, and zero, which lies
  // below the first number.
  for (json ids : {json{3}, json{1, 1}, json::array(), json{0}})
    EXPECT_FALSE(accept_directions(reply(five(ids)), rules)) << ids;
  // Once items are chosen all five directions are required, though four pass without them.
  json four = five({1});
  four.erase(0);
  EXPECT_FALSE(accept_directions(reply(four), rules)) << "five with items";
}

TEST(DirectionReplies, AReplacementIsOneDirectionOfItsKind) {
  PlanRequest turn = plan();
  turn.replacement = Replacement{PlanDimension::Turn};
  EXPECT_TRUE(accept_directions(reply(json::array({direction("转折", "叛徒")})),
                                direction_rules(turn, {})));
  EXPECT_FALSE(accept_directions(reply(json::array({direction("代价", "断粮")})),
                                 direction_rules(turn, {})));
  // The five include one of the wanted kind, but a replacement must be a single direction.
  EXPECT_FALSE(accept_directions(reply(five()), direction_rules(turn, {})));
  PlanRequest any = plan();
  // With no dimension set, a direction of another kind is accepted too.
  any.replacement = Replacement{};
  EXPECT_TRUE(
      accept_directions(reply(json::array({direction("代价", "断粮")})), direction_rules(any, {})));
}

// Unlike the ids of a direction, a null need is still written as a member.
json beat(std::string title, json need = nullptr) {
  return {{"title", title}, {"summary", " 梗概 "}, {"need", need}};
}

TEST(BeatReplies, FiveBeatsWithDifferentTitlesKeepTheirNeeds) {
  json items = {beat(" 甲 "), beat("乙", " 补一场雨 "), beat("丙"), beat("丁"), beat("戊")};
  auto answer = accept_batch(json{{"items", items}}.dump());
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], "beats");
  EXPECT_EQ((*answer)["items"][0].dump(), R"({"title":"甲","summary":"梗概","need":null})");
  // The need keeps its outer spaces, while title and summary are trimmed.
  EXPECT_EQ((*answer)["items"][1]["need"], " 补一场雨 ");
  for (auto [what, change] : std::initializer_list<std::pair<const char*, json>>{
           {"a blank need", beat("乙", "")},
           {"a repeated title", beat("甲")},
           {"a title of 25 characters", beat(std::string(25, 'x'))}}) {
    // Each change replaces the second beat only. The repeated title has no spaces while the first
    // beat's has, so titles are compared after trimming; an empty need is refused although null is
    // accepted.
    json bad = items;
    bad[1] = change;
    EXPECT_FALSE(accept_batch(json{{"items", bad}}.dump())) << what;
  }
  // Exactly five beats are needed here, so four fail.
  items.erase(4);
  EXPECT_FALSE(accept_batch(json{{"items", items}}.dump())) << "four beats";
}

TEST(CauseReplies, AStoryWithUpToThreeGaps) {
  // An empty gaps list is valid and is kept in the answer.
  auto none = accept_cause(R"({"story":"雨夜借船","gaps":[]})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), R"({"status":"cause","story":"雨夜借船","gaps":[]})");
  EXPECT_TRUE(accept_cause(R"({"story":"雨夜借船","gaps":["一","二","三"]})"));
  EXPECT_FALSE(accept_cause(R"({"story":"雨夜借船","gaps":["一","二","三","四"]})"));
  EXPECT_FALSE(accept_cause(R"({"story":" ","gaps":[]})"));
}

}  // namespace acceptance_test
}  // namespace quillstead::commands::story_weave_plan
