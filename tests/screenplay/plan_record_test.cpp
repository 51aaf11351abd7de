/*
 * Fixes how the records of a conversion are read from JSON and written back: requests, targets,
 * plans, surgeries, people and proposals. The refusal tables pass each text through `parsed` and
 * `outcome` and look for a part of the reason, where "read" stands for success. The golden tests
 * compare whole texts byte by byte and read them again, so the order of keys and the members left
 * out are part of what they hold. Several records may also come as arrays, whose items follow the
 * order of the fields.
 */
#include "screenplay/plan_record.h"

#include <gtest/gtest.h>

#include "json/parse.h"

namespace quillstead::screenplay {
namespace plan_record_test {
namespace {

// A text that doesn't parse is marked as a failure, but a default value still goes on to the
// reader, so the rest of a table runs.
json::Json parsed(std::string_view text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Json();
}

// The reason of a refusal, or "read".
template <class F>
std::string outcome(F read, std::string_view text) {
  auto record = read(parsed(text));
  return record ? "read" : record.error();
}

constexpr std::string_view kRequest =
    R"({"draftId":4,"throughChapterId":12,"grouping":"perChapter","syncLore":true,"fidelity":"cinematic","reviewOutline":false})";

std::string request_with(std::string_view extra) {
  std::string text(kRequest);
  // Goes in just before the closing brace, so `extra` has to bring its own leading comma.
  text.insert(text.size() - 1, extra);
  return text;
}

TEST(PlanRecord, ConversionRequestRefusals) {
  struct Case {
    std::string text;
    std::string_view found;  // a part of the reason, or "read"
  };
  // A request refuses unknown keys, and of several missing fields the first in field order is
  // named: the text refused for `syncLore` also lacks `reviewOutline`. As an array it may stop
  // after six items, leaving out `proposal`, but eight are too many. A fidelity can be an object
  // with one key, provided its value is null.
  const Case cases[] = {
      {std::string(kRequest), "read"},
      {request_with(R"(,"proposal":null)"), "read"},
      {request_with(R"(,"note":1)"),
       "`note`, expected one of `draftId`, `throughChapterId`, `grouping`, `syncLore`, "
       "`fidelity`, `reviewOutline`, `proposal`"},
      {"{}", "missing field `draftId`"},
      {R"({"draftId":1,"throughChapterId":2,"grouping":"story","fidelity":"faithful"})",
       "missing field `syncLore`"},
      {R"({"draftId":"4","throughChapterId":12,"grouping":"story","syncLore":true,"fidelity":"faithful","reviewOutline":false})",
       "invalid type: string"},
      {R"({"draftId":4.5,"throughChapterId":12,"grouping":"story","syncLore":true,"fidelity":"faithful","reviewOutline":false})",
       "invalid type"},
      {R"({"draftId":-4,"throughChapterId":12,"grouping":"story","syncLore":true,"fidelity":"faithful","reviewOutline":false})",
       "read"},
      {R"({"draftId":4,"throughChapterId":12,"grouping":"Story","syncLore":true,"fidelity":"faithful","reviewOutline":false})",
       "unknown variant `Story`, expected one of `story`, `perChapter`, `merge`"},
      {R"({"draftId":4,"throughChapterId":12,"grouping":"story","syncLore":1,"fidelity":"faithful","reviewOutline":false})",
       "expected a boolean"},
      {R"({"draftId":4,"throughChapterId":12,"grouping":"story","syncLore":true,"fidelity":{"balanced":null},"reviewOutline":false})",
       "read"},
      {R"({"draftId":4,"throughChapterId":12,"grouping":"story","syncLore":true,"fidelity":{"balanced":1},"reviewOutline":false})",
       "invalid type"},
      {R"([4,12,"merge",false,"faithful",true])", "read"},
      {R"([4,12,"merge",false,"faithful",true,null,1])", "invalid length 8"},
      {request_with(R"(,"proposal":{"plan":{"logline":"l","skeleton":"s"},"chapters":[]})"),
       "missing field `episodes`"},
  };
  for (const auto& c : cases) {
    auto got = outcome(read_conversion_request, c.text);
    EXPECT_NE(got.find(c.found), std::string::npos) << c.text << "\n" << got;
  }
  auto plain = read_conversion_request(parsed(kRequest));
  auto with_null = read_conversion_request(parsed(request_with(R"(,"proposal":null)")));
  ASSERT_TRUE(plain && with_null);
  EXPECT_EQ(*plain, *with_null);
  EXPECT_EQ(plain->grouping, Grouping::PerChapter);
  EXPECT_EQ(plain->fidelity, Fidelity::Cinematic);
  EXPECT_FALSE(plain->proposal);
}

TEST(PlanRecord, Targets) {
  struct Case {
    std::string text;
    std::string_view found;
  };
  // `kind` need not come first in an object but does in an array. A scene target ignores the
  // unknown `x`, while the request inside a conversion target still refuses `extra` and lists its
  // fields. Episode ids may be negative, as read further down, but a scene's `startPara` may not.
  const Case cases[] = {
      {R"({"episodeId":5,"sceneId":"scene-2","kind":"scene","replaceEdited":true})", "read"},
      {R"({"kind":"scene","episodeId":5,"sceneId":"scene-2"})", "missing field `replaceEdited`"},
      {R"({"kind":"scene","episodeId":5,"sceneId":"scene-2","replaceEdited":true,"x":[]})", "read"},
      {R"(["scene",5,"scene-2",true])", "read"},
      {R"({"kind":"Scene","episodeId":5,"sceneId":"s","replaceEdited":true})",
       "unknown variant `Scene`, expected one of `conversion`, `outline`, `scene`"},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {"null", "invalid type: null"},
      {"true", "invalid type"},
      {"3", "invalid type"},
      {R"("scene")", "invalid type"},
      {R"({"kind":"outline","episodeId":5,"outline":[{"intExt":"内","location":"屋","timeOfDay":"夜","startPara":0,"endPara":2,"summary":"s"}]})",
       "read"},
      {R"({"kind":"outline","episodeId":5,"outline":[{"intExt":"内","location":"屋","timeOfDay":"夜","startPara":-1,"endPara":2,"summary":"s"}]})",
       "invalid"},
      {R"({"kind":"conversion","input":)" + request_with(R"(,"extra":true)") + "}",
       "`draftId`, `throughChapterId`, `grouping`, `syncLore`, `fidelity`, `reviewOutline`, "
       "`proposal`"},
      {R"({"kind":"conversion","input":)" + std::string(kRequest) + "}", "read"},
  };
  for (const auto& c : cases) {
    auto got = outcome(read_target, c.text);
    EXPECT_NE(got.find(c.found), std::string::npos) << c.text << "\n" << got;
  }
  auto scene = read_target(parsed(R"(["scene",-5,"scene-2",true])"));
  ASSERT_TRUE(scene);
  EXPECT_EQ(std::get<SceneTarget>(*scene), (SceneTarget{-5, "scene-2", true}));
  auto outline = read_target(parsed(
      R"({"kind":"outline","episodeId":5,"outline":[{"intExt":"内","location":"屋","timeOfDay":"夜","startPara":0,"endPara":2,"summary":"s"}]})"));
  ASSERT_TRUE(outline);
  const auto& scenes = std::get<OutlineTarget>(*outline).outline;
  ASSERT_EQ(scenes.size(), 1u);
  // Neither member is in the text: a missing action reads as Keep and missing characters as none.
  EXPECT_EQ(scenes[0].action, script::SceneAction::Keep);
  EXPECT_TRUE(scenes[0].characters.empty());
}

// Its keys stand in the order the writer uses, because this text is set into the golden plan
// unchanged. The escaped quotes in the summary have to survive reading and writing.
constexpr std::string_view kEpisode =
    R"({"from":{"chapter":3,"para":0},"to":{"chapter":4,"para":7},"event":"夜探","payoff":"","payoffCore":false,"hook":"门外有人","hookKind":"悬念","act":"","beat":"","scenes":[{"intExt":"内","location":"书房","timeOfDay":"夜","startPara":0,"endPara":7,"characters":["林照"],"summary":"他翻开\"旧信\"。","action":"condense"}]})";

TEST(PlanRecord, PlanGoldenBytes) {
  const std::string golden =
      std::string(
          R"({"biographyLayout":{"hidden":["fear"],"custom":[{"key":"c1","section":"action","label":"口头禅"}]},)"
          R"("logline":"寒门书生逆袭","skeleton":"困境、能力、目标、宿敌",)"
          R"("people":[{"name":"林照","fullName":"林照","identity":"书生","personality":"倔",)"
          R"("appearance":"","relationships":"","mannerism":"","belief":"","desire":"","fear":"",)"
          R"("flaw":"","secret":"","contrast":"","goal":"","motivation":"","resources":"","arc":"",)"
          R"("extra":{"c1":"又迟了"}}],)"
          R"("surgery":{"cutBranches":["支线\\一"],"merged":[{"into":"陆衡","from":["陆二","陆三"]}]},)"
          R"("episodes":[)") +
      std::string(kEpisode) + R"(],"ordinals":[3],"complete":true})";
  Plan plan;
  plan.biography_layout = {{"fear"}, {{"c1", lore::BiographySection::Action, "口头禅"}}};
  plan.logline = "寒门书生逆袭";
  plan.skeleton = "困境、能力、目标、宿敌";
  PlanPerson person{"林照", {}};
  // The index follows the order of keys in the golden text: 0 is `fullName`, 1 is `identity` and 2
  // is `personality`. The texts left empty are written all the same.
  person.biography.texts[0] = "林照";
  person.biography.texts[1] = "书生";
  person.biography.texts[2] = "倔";
  person.biography.extra["c1"] = "又迟了";
  plan.people = {person};
  // One backslash in the name itself, which the golden JSON shows as two. In a merge the kept name
  // comes first, then the names that go into it.
  plan.surgery = {{"支线\\一"}, {{"陆衡", {"陆二", "陆三"}}}};
  auto episode = script::read_episode_plan(parsed(kEpisode));
  ASSERT_TRUE(episode) << episode.error();
  plan.episodes = {*episode};
  plan.ordinals = {3};
  plan.complete = true;
  EXPECT_EQ(plan_json(plan), golden);
  auto back = read_plan(parsed(golden));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, plan);
  EXPECT_EQ(plan_json(*back), golden);

  // An empty layout and no ordinals are left out, and read back the same.
  Plan bare;
  bare.logline = "l";
  bare.skeleton = "s";
  const std::string bare_text =
      R"({"logline":"l","skeleton":"s","people":[],"surgery":{"cutBranches":[],"merged":[]},"episodes":[],"complete":false})";
  EXPECT_EQ(plan_json(bare), bare_text);
  // People, surgery and `complete` may be missing when read, though the writer puts them in even
  // at their defaults.
  auto minimal = read_plan(parsed(R"({"logline":"l","skeleton":"s","episodes":[]})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(*minimal, bare);

  // The chapter's members are id, title, hash, paragraph count and start paragraph, in that order.
  Proposal proposal{bare, {{12, "第一章 雨夜", "00ff", 9, 2}}};
  EXPECT_EQ(
      proposal_json(proposal),
      "{\"plan\":" + bare_text +
          R"(,"chapters":[{"id":12,"title":"第一章 雨夜","hash":"00ff","paragraphs":9,"startPara":2}]})");
  auto read_back = read_proposal(parsed(proposal_json(proposal)));
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(*read_back, proposal);
}

TEST(PlanRecord, PlanPartsAndRefusals) {
  struct Case {
    std::string_view text;
    std::string_view found;
  };
  // Leaving a member out and giving it as null are different: `complete`, `biographyLayout` and
  // `fear` may be absent, but null is refused. In array form the order is layout, logline,
  // skeleton, people, surgery, episodes; six items are enough and three fall short. A person can't
  // be an array, unlike a merge in the next table.
  const Case plans[] = {
      {R"({"logline":"l","skeleton":"s"})", "missing field `episodes`"},
      {R"({"logline":"l","skeleton":"s","episodes":[],"people":[["林照"]]})", "invalid type"},
      {R"({"logline":"l","skeleton":"s","episodes":[],"complete":null})", "invalid type: null"},
      {R"({"logline":"l","skeleton":"s","episodes":[],"biographyLayout":null})",
       "invalid type: null, expected struct BiographyLayout"},
      {R"({"logline":"l","skeleton":"s","episodes":[],"people":[{"fullName":"x"}]})",
       "missing field `name`"},
      {R"({"logline":"l","skeleton":"s","episodes":[],"people":[{"name":"x","fear":null}]})",
       "invalid type: null, expected a string"},
      {R"({"logline":"l","skeleton":"s","episodes":[],"ordinals":[-1]})", "invalid"},
      {R"({"logline":"l","skeleton":"s","episodes":[],"unknown":{"deep":[1]}})", "read"},
      {R"([{},"l","s",[],[],[]])", "read"},
      {R"([{},"l","s"])", "invalid length 3"},
  };
  for (const auto& c : plans) {
    auto got = outcome(read_plan, c.text);
    EXPECT_NE(got.find(c.found), std::string::npos) << c.text << "\n" << got;
  }
  // An empty object and an empty array are both accepted, and an array may stop after the cut
  // branches.
  const Case surgeries[] = {
      {"{}", "read"},
      {"[]", "read"},
      {R"([["a"]])", "read"},
      {R"({"merged":[{"into":"a"}]})", "missing field `from`"},
      {R"({"merged":[["a",["b"]]]})", "read"},
      {R"({"cutBranches":"a"})", "invalid type"},
  };
  for (const auto& c : surgeries) {
    auto got = outcome(read_surgery, c.text);
    EXPECT_NE(got.find(c.found), std::string::npos) << c.text << "\n" << got;
  }
  // Out-of-order keys and the unknown `other` are accepted; writing puts the keys in fixed order,
  // fills the missing ones with empty text and leaves out `other` and the empty `extra`.
  auto people = read_plan_people(parsed(R"([{"arc":"成长","name":"林照","other":1}])"));
  ASSERT_TRUE(people) << people.error();
  EXPECT_EQ(
      plan_people_json(*people),
      R"([{"name":"林照","fullName":"","identity":"","personality":"","appearance":"","relationships":"","mannerism":"","belief":"","desire":"","fear":"","flaw":"","secret":"","contrast":"","goal":"","motivation":"","resources":"","arc":"成长"}])");
  EXPECT_EQ(surgery_json({}), R"({"cutBranches":[],"merged":[]})");
}

}  // namespace
}  // namespace plan_record_test
}  // namespace quillstead::screenplay
