// The prompts of the suggestion requests: the system texts byte for byte,
// and the user texts that the two builders make of a request on a real book,
// with their budgets and the checks that refuse a stale request.
#include <gtest/gtest.h>

#include <string>

#include "commands/story_weave_plan/beats/context.h"
#include "commands/story_weave_plan/plan_context.h"
#include "commands/story_weave_plan/system_text.h"
#include "golden_prompts.h"
#include "support/fixture_book.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace quillstead::commands::story_weave_plan {
namespace plan_prompts_test {

using beats::Step;

// Counts copies of the piece, not bytes: repeat("甲", 300) is 300 characters and 900 bytes. The
// budgets below are in characters.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(PlanSystemText, EachFormIsSentByteForByte) {
  EXPECT_EQ(beat_system_text(false, false), golden::kBeatNovel);
  EXPECT_EQ(beat_system_text(true, true), golden::kCauseScript);
  // One request is changed step by step: no replacement, one with a dimension, one without, and
  // then chosen items. The reset before the ids matters, since otherwise the items form would be
  // tested together with a replacement.
  PlanRequest plan;
  EXPECT_EQ(plan_system_text_for(plan, false), golden::kPlanFive);
  plan.replacement = Replacement{PlanDimension::Turn};
  EXPECT_EQ(plan_system_text_for(plan, false), golden::kPlanReplaceTurn);
  plan.replacement = Replacement{};
  EXPECT_EQ(plan_system_text_for(plan, true), golden::kPlanReplaceAnyScript);
  plan.replacement.reset();
  plan.inspiration_ids = {4};
  EXPECT_EQ(plan_system_text_for(plan, false), golden::kPlanItems);
  EXPECT_EQ(plan_system_text(std::nullopt, true), golden::kPlanItems);
}

class Prompts : public ::testing::Test {
 protected:
  quillstead::testing::TempDir dir;
  db::Connection book = quillstead::testing::make_book(dir.path() / "书.qsbook");

  // The conditional keeps `error()` from being read on a good result, which is undefined for
  // std::expected. A failure is reported here and the caller goes on with an empty text.
  std::string beat_text(const beats::Request& r) {
    auto text = beats::build_beat_context(r, book);
    EXPECT_TRUE(text) << (text ? "" : text.error().text());
    return text.value_or("");
  }
  // Turns the error into its plain text, so that a test can compare a whole outcome, prompt or
  // refusal, with one EXPECT_EQ.
  std::expected<std::string, std::string> plan_text(
      const PlanRequest& r, const std::vector<inspiration::PlanInspiration>& items = {}) {
    auto text = build_plan_context(r, book, items);
    if (!text) return std::unexpected(text.error().text());
    return *text;
  }
};

// The valid starting point that other tests alter: the route covers beats 1 and 2, the current
// beat is the one right after it, and beat 3 is not pinned. The last, empty member is the cause.
beats::Request next_beat() {
  return {"渡口夜雨", 6, 3, {{1, "开场"}, {2, "遇敌"}}, {{1, "开场"}, {4, "对峙"}, {6, "收场"}},
          {}};
}

TEST_F(Prompts, ABeatRequestListsTheSceneThePinsAndTheRoute) {
  EXPECT_EQ(beat_text(next_beat()),
            "场景资料\n渡口夜雨\n共6拍，当前第3拍\n固定拍\n1 开场\n4 对峙\n6 收场\n"
            "已选路线\n1 开场\n2 遇敌\n相关设定摘要\n");
  // With a cause the route must be empty and the current beat is the result's. The pin moves from
  // 4 to 5 because a pin between cause 2 and result 5 would be refused.
  beats::Request cause = next_beat();
  cause.at = 5;
  cause.path = {};
  cause.pins = {{1, "开场"}, {5, "收网"}, {6, "收场"}};
  cause.cause = std::array<Step, 2>{Step{2, "埋伏"}, Step{5, "收网"}};
  EXPECT_EQ(beat_text(cause),
            "场景资料\n渡口夜雨\n共6拍，当前第5拍\n固定拍\n1 开场\n5 收网\n6 收场\n"
            "已选路线\n起因 埋伏\n结果 收网\n相关设定摘要\n");
}

TEST_F(Prompts, BeatTextsAreCutToTheirBudgets) {
  // Longer than any of the step budgets, so every step shows its cut.
  const std::string long_text = repeat("甲", 300);
  beats::Request r;
  r.scene = repeat("景", 600);
  r.total = 12;
  r.at = 6;
  for (std::uint8_t at = 1; at <= 5; ++at) r.path.push_back({at, long_text});
  r.pins = {{1, long_text}, {3, long_text}, {8, long_text}, {10, long_text}, {12, long_text}};
  const std::string text = beat_text(r);
  // The line carries a newline at both ends, so the text joined after it starts without one.
  auto line = [&](std::uint8_t at, std::size_t n) {
    return "\n" + std::to_string(at) + " " + repeat("甲", n) + "\n";
  };
  EXPECT_TRUE(text.starts_with("场景资料\n" + repeat("景", 500) + "\n共12拍，当前第6拍\n"));
  // The start, the end and the next fixed beat in 120, the others in 36.
  EXPECT_TRUE(text.contains("固定拍" + line(1, 120) + "3 " + repeat("甲", 36) + line(8, 120) +
                            "10 " + repeat("甲", 36) + "\n12 " + repeat("甲", 120) + "\n"));
  // The last three steps of the route in 180, the earlier in 40.
  EXPECT_TRUE(text.contains("已选路线" + line(1, 40) + "2 " + repeat("甲", 40) + line(3, 180) +
                            "4 " + repeat("甲", 180) + line(5, 180)));
}

TEST_F(Prompts, AStaleRouteIsRefused) {
  struct Case {
    // A plain function pointer suffices, since the changes below capture nothing.
    const char* what;
    void (*change)(beats::Request&);
    bool refused;
  };
  const Case cases[] = {
      {"41 beats",
       [](beats::Request& r) {
         // The last pin moves along with the total, so the pins still reach the end and 41 beats
         // is the sole reason to refuse.
         r.total = 41;
         r.pins.back().at = 41;
       },
       true},
      {"beat 0", [](beats::Request& r) { r.at = 0; }, true},
      {"pins not from the start", [](beats::Request& r) { r.pins.front().at = 2; }, true},
      {"pins not to the end", [](beats::Request& r) { r.pins.back().at = 5; }, true},
      {"a route out of order",
       [](beats::Request& r) {
         r.path = {{2, "遇敌"}, {1, "开场"}};
       },
       true},
      {"a blank step", [](beats::Request& r) { r.path[1].text = "　"; }, true},
      {"the next beat is fixed",
       [](beats::Request& r) {
         // The route is extended to beat 3 so that beat 4 follows it properly; what remains wrong
         // is that beat 4 is pinned.
         r.at = 4;
         r.path.push_back({3, "追"});
       },
       true},
      {"a beat that does not follow the route", [](beats::Request& r) { r.at = 5; }, true},
      {"neighbours on a long route",
       [](beats::Request& r) {
         // Beats 2 and 3 leave nothing between them to invent on a route of six.
         r.path = {};
         r.at = 3;
         r.cause = std::array<Step, 2>{Step{2, "埋伏"}, Step{3, "收网"}};
       },
       true},
      {"a pin between cause and result",
       [](beats::Request& r) {
         // The pin at 4 lies strictly between 2 and 5, so the jump would skip a fixed beat.
         r.path = {};
         r.at = 5;
         r.cause = std::array<Step, 2>{Step{2, "埋伏"}, Step{5, "收网"}};
       },
       true},
      {"a pin on the result",
       [](beats::Request& r) {
         // The limits are exclusive: a pin that coincides with the result at 4 is allowed.
         r.path = {};
         r.at = 4;
         r.cause = std::array<Step, 2>{Step{2, "埋伏"}, Step{4, "对峙"}};
       },
       false},
      {"neighbours on a two-beat route",
       [](beats::Request& r) {
         // On two beats, 1 and 2 are the only possible pair, so neighbours are accepted here.
         r.total = 2;
         r.at = 2;
         r.path = {};
         r.pins = {{1, "开场"}, {2, "收场"}};
         r.cause = std::array<Step, 2>{Step{1, "开场"}, Step{2, "收场"}};
       },
       false},
  };
  for (const auto& c : cases) {
    // Starts from a fresh valid request, so no change carries over to the next case.
    beats::Request r = next_beat();
    c.change(r);
    auto text = beats::build_beat_context(r, book);
    EXPECT_EQ(!text, c.refused) << c.what;
    if (!text) {
      EXPECT_EQ(text.error().text(), "路线或固定拍有变化，请回到场景检查。") << c.what;
    }
  }
}

// The spaces around the object show that it is trimmed, and the empty subtitles show that no
// brackets are printed for them. `focus` is an index into the chain.
PlanRequest three_balls(std::int32_t focus) {
  PlanRequest r;
  r.object = " 渡口之战 ";
  r.chain = {{"夜渡", "借船", {}}, {"遇伏", "", {}}, {"突围", "", {}}};
  r.focus = focus;
  r.nearby = "前夜";
  r.avoid = {"旧路", "烧船"};
  return r;
}

TEST_F(Prompts, APlanRequestNamesTheFocusAndItsSuccessor) {
  EXPECT_EQ(plan_text(three_balls(0)),
            "对象\n渡口之战\n主线\n［焦点］夜渡（借船）\n［后继］遇伏\n突围\n"
            "\n同线前后\n前夜\n同期\n\n相关设定\n\n避免重复的方向\n旧路、烧船\n"
            "焦点和后继之间还能发生什么？需要能接上后继。");
  // A focus of -1 stands for the start, before the first ball, so the successor is chain[0] and no
  // line carries the focus mark.
  auto start = plan_text(three_balls(-1));
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->contains("主线\n［后继］夜渡（借船）\n遇伏\n突围\n")) << *start;
  EXPECT_TRUE(start->ends_with("在起点和第一步之间还能发生什么？需要能接上第一步。"));
  auto last = plan_text(three_balls(2));
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->contains("［后继］"));
  EXPECT_TRUE(last->ends_with("\n从焦点继续，接下来可能怎样？"));
  // With three balls the valid range is -1 to 2; these are the first values outside it on either
  // side.
  for (std::int32_t focus : {-2, 3})
    EXPECT_EQ(plan_text(three_balls(focus)), std::unexpected("编排焦点已变动，请重新选择圆球。"))
        << focus;
}

TEST_F(Prompts, TheMainLineKeepsTheBallsNearestTheSuccessor) {
  PlanRequest r = three_balls(4);
  // Focus 4 makes ball 5 the successor. Together with balls 6 and 3 that spends 412 characters;
  // ball 7, as near as ball 3, would bring it to 513 and is left out, while the short one costs 2
  // and still goes in. A ball that does not fit is therefore passed over, not taken as the end,
  // and the kept ones stay in story order.
  r.chain.clear();
  for (int i = 0; i < 9; ++i) r.chain.push_back({repeat(std::to_string(i), 100), "", {}});
  r.chain.push_back({"短", "", {}});
  auto text = plan_text(r);
  ASSERT_TRUE(text) << text.error();
  // 105 + 105 for focus and successor, 101 each for the balls at distance 1
  // and 2 from the successor; the next no longer fits, the short one does.
  auto line = [&](int i) { return repeat(std::to_string(i), 100) + "\n"; };
  EXPECT_TRUE(text->contains("主线\n" + line(3) + "［焦点］" + line(4) + "［后继］" + line(5) +
                             line(6) + "短\n\n同线前后"))
      << *text;
  // chain[5] is the successor, which may not be dropped or cut, so a title that is too long has to
  // be refused.
  r.chain[5].title = repeat("长", 500);
  EXPECT_EQ(plan_text(r), std::unexpected("焦点和后一个圆球的标题太长，请先缩短标题。"));
}

TEST_F(Prompts, TheExtensionPathGetsItsDetailsNearestTheBallFirst) {
  PlanRequest r = three_balls(0);
  r.branch_path = {{"甲", "说明", PlanDimension::Turn}, {"乙", "", PlanDimension::Cost}};
  auto text = plan_text(r);
  ASSERT_TRUE(text);
  EXPECT_TRUE(
      text->contains("突围\n\n延伸路径（从主线焦点或起点出发）\n［转折］甲（说明）\n［代价］乙\n"
                     "\n同线前后"))
      << *text;
  EXPECT_TRUE(text->ends_with("从延伸路径最后一步继续，仍需要能接上主线后继。"));
  // Titles past the path's budget go whole, without dimensions or subtitles.
  r.branch_path = {{repeat("丙", 200), "说明", PlanDimension::Turn},
                   {repeat("丁", 150), "", PlanDimension::Cost}};
  text = plan_text(r);
  ASSERT_TRUE(text);
  EXPECT_TRUE(
      text->contains("）\n" + repeat("丙", 200) + "\n" + repeat("丁", 150) + "\n\n同线前后"));
  // Titles on this path are never shortened, so one that leaves no room ends in an error.
  r.branch_path = {{repeat("戊", 2800), "", {}}};
  EXPECT_EQ(plan_text(r), std::unexpected("推演路径太长，请缩短部分标题后再试。"));
}

TEST_F(Prompts, InspirationItemsAreNumberedInRequestOrderAndCut) {
  PlanRequest r = three_balls(0);
  // The ids 9, 3 and 5 become [1], [2] and [3]: the number is the position in the request. The 120
  // characters of the first item are cut to 105.
  r.inspiration_ids = {9, 3, 5};
  auto text = plan_text(r, {{9, repeat("雨", 120)}, {3, "风"}, {5, "霜"}});
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->contains("\n相关设定\n\n作者选择的灵感\n[1] " + repeat("雨", 105) +
                             "\n[2] 风\n[3] 霜\n\n避免重复的方向\n"))
      << *text;
}

TEST_F(Prompts, TheFreePartsShareWhatTheFixedPartsLeave) {
  PlanRequest r = three_balls(0);
  // Each part is longer than its own limit: 400 is cut to 300, 500 to 400, 200 to 150 and 300 to
  // 200.
  r.object = repeat("物", 400);
  r.nearby = repeat("近", 500);
  r.concurrent = repeat("同", 200);
  r.avoid = {repeat("避", 300)};
  auto text = plan_text(r);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->contains("对象\n" + repeat("物", 300) + "\n主线\n"));
  EXPECT_TRUE(text->contains("\n同线前后\n" + repeat("近", 400) + "\n同期\n" + repeat("同", 150) +
                             "\n相关设定\n"));
  EXPECT_TRUE(text->contains("\n避免重复的方向\n" + repeat("避", 200) + "\n"));
  // A long main line leaves the free parts less than their own budgets.
  r.branch_path = {{repeat("远", 1500), "", {}}};
  text = plan_text(r);
  ASSERT_TRUE(text);
  // The limit of 2800 holds for the system and user texts together, counted in characters.
  EXPECT_LE(text::char_count(*text) + text::char_count(golden::kPlanFive), 2800u);
}

}  // namespace plan_prompts_test
}  // namespace quillstead::commands::story_weave_plan
