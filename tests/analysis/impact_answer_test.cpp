// The model's answer to the impact question, read as written and then
// checked against the groups the question asked about.
#include "analysis/impact_answer.h"

#include <gtest/gtest.h>

#include "analysis/impact.h"

namespace quillstead::ai {
namespace {

using P = AnalysisPart;

PartSet set_of(std::initializer_list<AnalysisPart> parts) {
  PartSet out;
  for (AnalysisPart p : parts) out.insert(p);
  return out;
}

// Parsing accepts a decision as an object or as an array by position, and a part as a name or as
// an object with a null value. Unknown fields such as why and note are skipped. Nothing is checked
// against the groups yet: the largest 64-bit id passes and a repeated part stays repeated.
TEST(ImpactAnswer, ReadsEveryWrittenForm) {
  struct Case {
    const char* answer;
    std::vector<GroupDecision> want;
  };
  // In the form made of arrays alone, the outermost one is the answer with its single field, the
  // next the list of groups, and the innermost pair an id with its parts.
  const Case cases[] = {
      {R"({"groups":[]})", {}},
      {R"({"groups":[{"id":1,"certainUnchanged":[]}]})", {{1, {}}}},
      {R"({"groups":[{"id":2,"certainUnchanged":["moods","settings"],"why":"只改了标点"}]})",
       {{2, {P::Moods, P::Settings}}}},
      {R"({"groups":[[3,["arcs"]]]})", {{3, {P::Arcs}}}},
      {R"([[[1,["moods"]]]])", {{1, {P::Moods}}}},
      {R"({"groups":[{"id":1,"certainUnchanged":[{"primary":null},"primary"]}]})",
       {{1, {P::Primary, P::Primary}}}},
      {R"({"note":{"x":[1,2]},"groups":[{"certainUnchanged":["arcs"],"id":18446744073709551615}]})",
       {{18446744073709551615ull, {P::Arcs}}}},
      {" \n\t{\"groups\" : [ {\"id\" : 1 , \"certainUnchanged\" : [ \"arcs\" ] } ] }\r\n ",
       {{1, {P::Arcs}}}},
  };
  for (const Case& c : cases) {
    auto got = parse_impact_decision(c.answer);
    ASSERT_TRUE(got) << c.answer << ": " << got.error();
    EXPECT_EQ(got->groups, c.want) << c.answer;
  }
}

// One bad value refuses the answer as a whole; groups that were readable before the fault are not
// kept. Names are matched exactly, so Moods is as unknown as mood.
TEST(ImpactAnswer, RefusesWholeAnswerOnAnyFault) {
  struct Case {
    const char* answer;
    // An empty string is found in every message, so the cases that use one require a failure but
    // leave its wording open.
    const char* error_part;  // a piece of the reader's text
  };
  const Case cases[] = {
      {R"({"groups":[{"id":1,"certainUnchanged":["Moods"]}]})",
       "unknown variant `Moods`, expected one of `settings`, `arcs`, `primary`, `moods`"},
      {R"({"groups":[{"id":1,"certainUnchanged":["mood"]}]})", "unknown variant `mood`"},
      {R"({"groups":[{"id":1,"certainUnchanged":[{"primary":1}]}]})", "enum ImpactPart"},
      {R"({"groups":[{"id":-1,"certainUnchanged":[]}]})", "invalid value: integer `-1`"},
      {R"({"groups":[{"id":1.5,"certainUnchanged":[]}]})", "invalid type: floating point"},
      {R"({"groups":[{"id":"1","certainUnchanged":[]}]})", "expected u64"},
      {R"({"groups":[{"id":1}]})", "missing field `certainUnchanged`"},
      {R"({"groups":[{"certainUnchanged":[]}]})", "missing field `id`"},
      {R"({"groups":[{"id":1,"id":2,"certainUnchanged":[]}]})", "duplicate field `id`"},
      {R"({"groups":[],"groups":[]})", "duplicate field `groups`"},
      {R"({"answer":[]})", "missing field `groups`"},
      {R"({"groups":{}})", "expected a sequence"},
      {R"({"groups":[{"id":1,"certainUnchanged":"arcs"}]})", "expected a sequence"},
      {R"({"groups":[[1]]})", "struct GroupDecision with 2 elements"},
      {R"({"groups":[7]})", "struct GroupDecision"},
      {R"([])", "struct Decision with 1 element"},
      {R"("groups")", "struct Decision"},
      {R"({"groups":[]} 还有话)", ""},
      {R"({"groups":[{"id":1,"certainUnch)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto got = parse_impact_decision(c.answer);
    ASSERT_FALSE(got) << c.answer;
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.answer << ": " << got.error();
  }
}

// Runs over kAnalysisParts, so a part added there is checked in both directions without a change
// here.
TEST(ImpactAnswer, PartNamesRoundTrip) {
  for (AnalysisPart p : kAnalysisParts) {
    auto back = analysis_part_from_name(analysis_part_name(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
  }
  EXPECT_EQ(analysis_part_name(P::Primary), "primary");
  auto read = read_analysis_part(json::Json::parse(R"({"moods":null})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, P::Moods);
  // A part is a name or an object with exactly one key. A number is refused, and so is an object
  // that names two parts.
  EXPECT_FALSE(read_analysis_part(json::Json(3)));
  EXPECT_FALSE(read_analysis_part(json::Json::parse(R"({"moods":null,"arcs":null})")));
}

// Ids count from 1 into group_parts. By default each group needs exactly one decision, and a
// decision may name only parts of its own group. The result is the union of the named parts:
// settings, moods, settings for group 1 and nothing for group 2 gives {settings, moods}.
TEST(ImpactAnswer, CertifiesOnlyAnswersThatFitTheGroups) {
  ImpactItem two;  // group 1: settings and moods; group 2: arcs
  two.group_parts = {{P::Settings, P::Moods}, {P::Arcs}};
  ImpactItem one;
  one.group_parts = {{P::Primary}};
  struct Case {
    const char* what;
    // A reference, so the two items above have to outlive the table.
    const ImpactItem& item;
    const char* answer;
    // An empty set and nullopt are different outcomes. The first is a valid answer that certifies
    // nothing, the second an answer that cannot be used at all.
    std::optional<PartSet> want;
  };
  const Case cases[] = {
      {"both groups", two,
       R"({"groups":[{"id":1,"certainUnchanged":["moods"]},{"id":2,"certainUnchanged":["arcs"]}]})",
       set_of({P::Moods, P::Arcs})},
      {"ids out of order", two, R"({"groups":[[2,[]],[1,["settings","moods","settings"]]]})",
       set_of({P::Settings, P::Moods})},
      {"nothing certain is still an answer", two,
       R"({"groups":[{"id":1,"certainUnchanged":[]},{"id":2,"certainUnchanged":[]}]})", PartSet{}},
      {"one group answered for two", two, R"({"groups":[{"id":1,"certainUnchanged":[]}]})",
       std::nullopt},
      {"one group answered for one", one, R"({"groups":[{"id":1,"certainUnchanged":[]}]})",
       PartSet{}},
      {"three answered for two", two, R"({"groups":[[1,[]],[2,[]],[2,[]]]})", std::nullopt},
      {"no groups for two", two, R"({"groups":[]})", std::nullopt},
      {"id 0", two, R"({"groups":[[0,[]],[2,[]]]})", std::nullopt},
      {"id past the groups", two, R"({"groups":[[1,[]],[3,[]]]})", std::nullopt},
      {"same id twice", two, R"({"groups":[[1,["moods"]],[1,[]]]})", std::nullopt},
      {"a part of the other group", two, R"({"groups":[[1,["arcs"]],[2,[]]]})", std::nullopt},
      {"a part the item never asked", one, R"({"groups":[[1,["moods"]]]})", std::nullopt},
      {"later fault spoils earlier decisions", two, R"({"groups":[[1,["moods"]],[2,["primary"]]]})",
       std::nullopt},
      {"unknown name", two, R"({"groups":[[1,["Moods"]],[2,[]]]})", std::nullopt},
      {"cut off", two, R"({"groups":[[1,["moods"]],[2,[)", std::nullopt},
      {"prose", two, "都没有变化", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_impact_answer(c.answer, c.item), c.want) << c.what;
}

// AnsweredGroups relaxes one rule only: a group may be missing, and its parts are then not
// certified. A repeated id, an id past the last group and a part from another group still spoil
// the whole answer, as the last three cases show.
TEST(ImpactAnswer, AGroupLeftOutCertifiesNothingWhenDecisionsMayBeMissing) {
  ImpactItem two;
  two.group_parts = {{P::Settings, P::Moods}, {P::Arcs}};
  struct Case {
    const char* answer;
    std::optional<PartSet> want;
  };
  const Case cases[] = {
      {R"({"groups":[]})", PartSet{}},
      {R"({"groups":[{"id":2,"certainUnchanged":["arcs"]}]})", set_of({P::Arcs})},
      {R"({"groups":[[1,[]],[1,[]]]})", std::nullopt},
      {R"({"groups":[[3,[]]]})", std::nullopt},
      {R"({"groups":[[2,["moods"]]]})", std::nullopt},
  };
  // Each answer is read in both modes. All of them leave out a group or break another rule, so the
  // default mode refuses every one, including the two that AnsweredGroups accepts.
  for (const Case& c : cases) {
    EXPECT_EQ(read_impact_answer(c.answer, two, GroupCoverage::AnsweredGroups), c.want) << c.answer;
    // Read as the check itself reads it, every group needs its decision.
    EXPECT_EQ(read_impact_answer(c.answer, two), std::nullopt) << c.answer;
  }
}

}  // namespace
}  // namespace quillstead::ai
