/*
 * Checks how plan JSON becomes records: single enum words, whole plans, episode lists and the
 * scenes inside them, then how a finished plan is cut and paired with chapters. Enum words arrive
 * as already parsed Json, while plans and episode lists are handed over as raw text, so syntax
 * errors count among their refusals. Success is compared with records built by hand, and refusal
 * is read as a result without a value. The error texts that are checked are matched whole, so
 * rewording one breaks its test. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.h"
#include "screenplay/plan_record.h"

namespace quillstead::screenplay {
namespace plan_text_test {
namespace {

// The parse result is unwrapped without a check, so texts passed here must be valid JSON even when
// the enum reader is expected to refuse them.
json::Json value_of(std::string_view text) { return json::parse_strict(text).value(); }

// A variant can be written as a bare string or as an object with that single key and a null value.
TEST(FidelityAndGroupingWords, WordsAndTheirRefusals) {
  EXPECT_EQ(fidelity_from_json(value_of(R"("balanced")")), Fidelity::Balanced);
  EXPECT_EQ(fidelity_from_json(value_of(R"({"balanced":null})")), Fidelity::Balanced);
  EXPECT_EQ(grouping_from_json(value_of(R"("perChapter")")), Grouping::PerChapter);
  EXPECT_EQ(grouping_from_json(value_of(R"({"merge":null})")), Grouping::Merge);
  // Near misses: wrong case, an empty word, other JSON types, no key, two keys, and a payload
  // other than null.
  for (auto text : {R"("Balanced")", R"("")", "null", "1", "[]", "{}",
                    R"({"balanced":null,"faithful":null})", R"({"balanced":true})"})
    EXPECT_FALSE(fidelity_from_json(value_of(text))) << text;
  for (auto text : {R"("PerChapter")", R"("per_chapter")", R"({"merge":true})"})
    EXPECT_FALSE(grouping_from_json(value_of(text))) << text;
  // The message lists the variants in order, so adding, renaming or reordering one changes this
  // text.
  EXPECT_EQ(grouping_from_json(value_of(R"("chapter")")).error(),
            "unknown variant `chapter`, expected one of `story`, `perChapter`, `merge`");
}

TEST(PlanFromText, FullPlansDefaultsAndRefusals) {
  // Only two fields are set. Comparing whole plans therefore also proves that keys left out of the
  // text fall back to the defaults of Plan.
  Plan bare;
  bare.logline = "a";
  bare.skeleton = "b";
  // An array is read by position, with logline second, skeleton third and episodes fourth: six
  // elements are accepted here, three or nine are refused. In objects an unknown key is skipped
  // however deeply it nests, but a repeated known key is refused even when both values agree. Text
  // after the closing brace also refuses the plan.
  const struct {
    std::string_view text;
    std::optional<Plan> want;
  } cases[] = {
      {R"({"logline":"a","skeleton":"b","episodes":[]})", bare},
      {R"( {"x":{"y":[1,{"z":2}]},"logline":"a","skeleton":"b","episodes":[]} )", bare},
      {R"([{},"a","b",[],{},[]])", bare},
      {R"({"logline":"a","logline":"a","skeleton":"b","episodes":[]})", std::nullopt},
      {R"({"logline":"a","skeleton":"b"})", std::nullopt},
      {R"([{},"a","b"])", std::nullopt},
      {R"(["a","b"])", std::nullopt},
      {R"([{},"a","b",[],{},[],[],false,1])", std::nullopt},
      {R"({"logline":"a","skeleton":"b","episodes":[],"complete":null})", std::nullopt},
      {R"({"logline":"a","skeleton":"b","episodes":[],"ordinals":[1.5]})", std::nullopt},
      {R"({"logline":"a","skeleton":"b","episodes":[]} x)", std::nullopt},
      {R"("plan")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = plan_from_text(c.text);
    if (c.want) {
      // ASSERT leaves the test at the first unexpected refusal, so the dereference below never
      // touches an empty result.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  EXPECT_EQ(plan_from_text(R"({"logline":"a","logline":"a","skeleton":"b","episodes":[]})").error(),
            "duplicate field `logline`");
  EXPECT_EQ(plan_from_text(R"({"logline":"a","skeleton":"b"})").error(),
            "missing field `episodes`");
}

// The entry spells `from` as an object and `to` as an array, so both forms of a point are read;
// `[1,2]` becomes chapter 1, para 2.
TEST(PlanFromText, EpisodeListsReadWholeOrNotAtAll) {
  const std::string one =
      R"({"from":{"chapter":1,"para":0},"to":[1,2],"event":"e","hook":"h","hookKind":"悬念","scenes":[]})";
  auto got = episode_plans_from_text("[" + one + "," + one + "]");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].to, (script::Point{1, 2}));
  // One incomplete entry refuses the whole list, and a single entry outside an array is not taken
  // as a list of one.
  EXPECT_FALSE(episode_plans_from_text("[" + one + ",{}]"));
  EXPECT_FALSE(episode_plans_from_text(one));
}

// One episode with `scene` as its only scene and `more` added to the entry.
std::string episode_with(std::string_view scene, std::string_view more = "") {
  // `more` lands directly before "hook", so a non-empty value must end with its own comma. An
  // empty `scene` gives an empty scenes array.
  return std::string(
             R"([{"from":{"chapter":1,"para":0},"to":{"chapter":1,"para":3},"event":"e",)") +
         std::string(more) + R"("hook":"h","hookKind":"悬念","scenes":[)" + std::string(scene) +
         "]}]";
}

TEST(EpisodeEntries, WhatTheReadersTakeAndRefuse) {
  constexpr std::string_view kScene =
      R"({"intExt":"内","location":"山门","timeOfDay":"夜","startPara":0,"endPara":3,"summary":"s"})";
  // The scene with startPara 3 and endPara 1 is read when nothing else is wrong, which shows that
  // the reader does not compare the two. It also pins the neighbouring refusals on the added
  // `characters` or `action` alone. Paragraph numbers must be written as integers, so "3" and 3.0
  // both fail, and an optional key such as `payoff` may be absent but not null.
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {episode_with(""), true},
      {episode_with(kScene), true},
      {episode_with(kScene, R"("id":7,"payoff":"p",)"), true},
      {episode_with(kScene, R"("payoff":null,)"), false},
      {episode_with(kScene, R"("payoffCore":"true",)"), false},
      {episode_with(kScene, R"("payoffCore":1,)"), false},
      {episode_with(
           R"({"intExt":"内","location":"","timeOfDay":"","startPara":"3","endPara":3,"summary":""})"),
       false},
      {episode_with(
           R"({"intExt":"内","location":"","timeOfDay":"","startPara":3.0,"endPara":3,"summary":""})"),
       false},
      {episode_with(
           R"({"intExt":"内","location":"","timeOfDay":"","startPara":3,"endPara":1,"summary":"","characters":null})"),
       false},
      {episode_with(
           R"({"intExt":"内","location":"","timeOfDay":"","startPara":3,"endPara":1,"summary":"","action":{}})"),
       false},
      {episode_with(
           R"({"intExt":"内","location":"","timeOfDay":"","startPara":3,"endPara":1,"summary":"","action":{"skip":1}})"),
       false},
      {episode_with(
           R"({"intExt":"内","location":"","timeOfDay":"","startPara":3,"endPara":1,"summary":""})"),
       true},
      {episode_with(std::string(kScene) + "," + std::string(kScene) + "," + std::string(kScene) +
                    "," + std::string(kScene)),
       true},
      {R"([[[1,0],[1,3],"e","",false,"h","悬念","","",[],1]])", false},
      {R"({"scenes":[]})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(episode_plans_from_text(c.text).has_value(), c.read) << c.text;

  // Keys left out of an entry give empty strings and a false payoff_core rather than a refusal.
  auto bare = episode_plans_from_text(episode_with(""));
  ASSERT_TRUE(bare);
  const auto& e = bare->front();
  EXPECT_TRUE(e.payoff.empty() && !e.payoff_core && e.act.empty() && e.beat.empty() &&
              e.scenes.empty());
  // A scene without an `action` key is kept, and one without `characters` has an empty list.
  auto scenes = episode_plans_from_text(episode_with(kScene));
  ASSERT_TRUE(scenes);
  EXPECT_EQ(scenes->front().scenes.front().action, script::SceneAction::Keep);
  EXPECT_TRUE(scenes->front().scenes.front().characters.empty());
}

// A limit above the episode count changes nothing. A limit of 1 cuts episodes and ordinals
// together, so {4, 5, 6} becomes {4} and the two lists stay aligned.
TEST(PlanCuts, TruncateAndPairWithChapters) {
  Plan plan;
  plan.episodes.resize(3);
  plan.episodes[0].event = "一";
  plan.ordinals = {4, 5, 6};
  truncate_plan_episodes(plan, 5);
  EXPECT_EQ(plan.episodes.size(), 3u);
  truncate_plan_episodes(plan, 1);
  EXPECT_EQ(plan.episodes.size(), 1u);
  EXPECT_EQ(plan.ordinals, std::vector<std::uint64_t>{4});
  const std::vector<script::ChapterInfo> chapters = {{1, "一", "h1", 3, 0}, {2, "二", "h2", 4, 0}};
  // With two chapters and a last argument of 1, the proposal carries just the first chapter and an
  // unchanged plan.
  auto proposal = proposal_with_chapters(plan, chapters, 1);
  EXPECT_EQ(proposal.plan, plan);
  EXPECT_EQ(proposal.chapters, std::vector<script::ChapterInfo>{chapters[0]});
}

}  // namespace
}  // namespace plan_text_test
}  // namespace quillstead::screenplay
