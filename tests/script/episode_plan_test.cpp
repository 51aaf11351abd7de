/*
 * Pins how an episode plan and its scene outline pass between JSON and C++ values. Text goes
 * through the strict parser into read_episode_plan or read_outline and comes back out of
 * episode_plan_to_json, so one comparison of written text covers the member order and the defaults
 * together. Objects may leave out members that have a default, while a plan's array form must fill
 * its ten places. The last test covers the stored pair of a plan and a flag, whose reader gives
 * one user-facing message for each refusal tried.
 */
#include "script/episode_plan.h"

#include <gtest/gtest.h>

#include "json/parse.h"

namespace quillstead::script {
namespace episode_plan_test {
namespace {

// A parse failure is recorded without ending the test; the null value returned then goes on to the
// reader under test.
nlohmann::json parsed(std::string_view text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : nlohmann::json();
}

// A plan that can't be written becomes "?", which equals none of the literal JSON texts, so the
// failure shows as a plain mismatch.
std::string written(const EpisodePlan& plan) { return episode_plan_to_json(plan).value_or("?"); }

// Leaves out payoff, payoffCore, act and beat, the four members that have defaults.
constexpr std::string_view kPlan =
    R"({"from":{"chapter":3,"para":0},"to":{"chapter":3,"para":9},"event":"e","hook":"h","hookKind":"k","scenes":[]})";

TEST(EpisodePlan, DefaultsAreReadAndWrittenOut) {
  auto plan = read_episode_plan(parsed(kPlan));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(
      written(*plan),
      R"({"from":{"chapter":3,"para":0},"to":{"chapter":3,"para":9},"event":"e","payoff":"","payoffCore":false,"hook":"h","hookKind":"k","act":"","beat":"","scenes":[]})");
  // Members in another order, and one outside the table, write the same text.
  auto shuffled = read_episode_plan(parsed(
      R"({"scenes":[],"note":{"x":1},"hookKind":"k","hook":"h","event":"e","to":{"para":9,"chapter":3},"from":{"chapter":3,"para":0}})"));
  ASSERT_TRUE(shuffled) << shuffled.error();
  EXPECT_EQ(written(*shuffled), written(*plan));
  // Written text must read back to an equal plan, so writing out the defaults changes nothing in
  // the value.
  auto again = read_episode_plan(parsed(written(*plan)));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *plan);
}

TEST(EpisodePlan, ArrayFormAndRefusals) {
  // Places follow the written member order, payoff and payoffCore standing between event and hook.
  // A position may be an object or a pair: [3,9] is chapter 3, para 9.
  auto listed =
      read_episode_plan(parsed(R"([{"chapter":3,"para":0},[3,9],"e","",false,"h","k","","",[]])"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(written(*listed), written(*read_episode_plan(parsed(kPlan))));

  // An empty error checks the refusal alone, because find("") matches at 0 in whatever text comes
  // back. The chapter 9223372036854775808 is one more than a signed 64-bit integer holds.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"from":{"chapter":3,"para":0},"to":{"chapter":3,"para":9},"event":"e","hook":"h","scenes":[]})",
       "missing field `hookKind`"},
      {R"([{"chapter":3,"para":0},[3,9],"e","",false,"h","k","","",[],1])", "invalid length 11"},
      {R"([{"chapter":3,"para":0},[3,9],"e","",false,"h","k","",""])", "invalid length 9"},
      {R"([{"chapter":3,"para":0},[3,9],"e","","no","h","k","","",[]])", "invalid type"},
      {R"({"from":{"chapter":9223372036854775808,"para":0},"to":[3,9],"event":"e","hook":"h","hookKind":"k","scenes":[]})",
       ""},
      {R"({"from":[3,-1],"to":[3,9],"event":"e","hook":"h","hookKind":"k","scenes":[]})", ""},
      {R"({"from":[3,0],"to":[3,9],"event":null,"hook":"h","hookKind":"k","scenes":[]})", ""},
  };
  for (const auto& c : refused) {
    auto r = read_episode_plan(parsed(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  // A para is unsigned and may use all 64 bits, so 18446744073709551615 is read although a chapter
  // half that size is refused above.
  EXPECT_TRUE(read_episode_plan(parsed(
      R"({"from":[3,18446744073709551615],"to":[3,9],"event":"e","hook":"h","hookKind":"k","scenes":[]})")));
}

TEST(OutlineScenes, DefaultsActionsAndNumbers) {
  // Three forms in one outline: an object without characters and action, an array with all eight
  // places, and an object whose action is itself an object, {"skip":null}.
  auto outline = read_outline(parsed(
      R"([{"intExt":"内","location":"山门","timeOfDay":"夜","startPara":0,"endPara":2,"summary":"s"},)"
      R"(["外","城门","日",3,4,["林照"],"t","condense"],)"
      R"({"intExt":"外","location":"","timeOfDay":"","startPara":5,"endPara":5,"summary":"","action":{"skip":null}}])"));
  ASSERT_TRUE(outline) << outline.error();
  ASSERT_EQ(outline->size(), 3u);
  EXPECT_EQ((*outline)[0].characters, std::vector<std::string>{});
  EXPECT_EQ((*outline)[0].action, SceneAction::Keep);
  EXPECT_EQ((*outline)[2].action, SceneAction::Skip);
  // read_outline has no writer of its own here, so the scenes are put into a default plan.
  // Whatever form an action was read from, it is written as a plain string.
  EpisodePlan plan;
  plan.scenes = *outline;
  EXPECT_EQ(
      written(plan),
      R"({"from":{"chapter":0,"para":0},"to":{"chapter":0,"para":0},"event":"","payoff":"","payoffCore":false,"hook":"","hookKind":"","act":"","beat":"","scenes":[)"
      R"({"intExt":"内","location":"山门","timeOfDay":"夜","startPara":0,"endPara":2,"characters":[],"summary":"s","action":"keep"},)"
      R"({"intExt":"外","location":"城门","timeOfDay":"日","startPara":3,"endPara":4,"characters":["林照"],"summary":"t","action":"condense"},)"
      R"({"intExt":"外","location":"","timeOfDay":"","startPara":5,"endPara":5,"characters":[],"summary":"","action":"skip"}]})");

  // Paragraph numbers must be unsigned integers, so both -1 and 2.0 fail; action names match by
  // case; an array of six places ends before the summary.
  for (
      const char* bad :
      {R"([{"intExt":"内","location":"","timeOfDay":"","startPara":-1,"endPara":2,"summary":""}])",
       R"([{"intExt":"内","location":"","timeOfDay":"","startPara":2.0,"endPara":2,"summary":""}])",
       R"([{"intExt":"内","location":"","timeOfDay":"","startPara":0,"endPara":2,"summary":"","action":"Skip"}])",
       R"([["外","城门","日",3,4,[]]])"}) {
    EXPECT_FALSE(read_outline(parsed(bad))) << bad;
  }
  auto wrong = read_outline(parsed(
      R"([{"intExt":"内","location":"","timeOfDay":"","startPara":0,"endPara":2,"summary":"","action":"Skip"}])"));
  ASSERT_FALSE(wrong);
  EXPECT_NE(
      wrong.error().find("unknown variant `Skip`, expected one of `keep`, `condense`, `skip`"),
      std::string::npos);
}

TEST(PendingPlan, OnlyThePairReads) {
  auto plan = read_episode_plan(parsed(kPlan));
  ASSERT_TRUE(plan);
  const std::string text = pending_plan_json(*plan, true);
  EXPECT_EQ(text, "[" + written(*plan) + ",true]");
  auto back = read_pending_plan(text);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_EQ(back->first, *plan);
  EXPECT_TRUE(back->second);
  // Refused in turn: a bare plan, a pair without its flag, a third element, a number in place of
  // the boolean, and text after the closing bracket.
  for (const std::string& bad :
       {std::string(kPlan), "[" + written(*plan) + "]", "[" + written(*plan) + ",true,1]",
        "[" + written(*plan) + ",1]", text + " x"}) {
    auto r = read_pending_plan(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "无法读取这一集的剧本数据");
  }
}

}  // namespace
}  // namespace episode_plan_test
}  // namespace quillstead::script
