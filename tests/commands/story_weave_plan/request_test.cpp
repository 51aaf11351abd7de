// The suggestion request's two untagged shapes, told apart by their closed
// key sets, with the readers' ranges and defaults.
#include "commands/story_weave_plan/request.h"

#include <gtest/gtest.h>

namespace quillstead::commands::story_weave_plan {
namespace request_test {

using json::Json;

// The smallest plan request that reads. The other cases change or add one key at a time, so that
// key alone accounts for the result.
Json minimal_plan() {
  return Json::parse(
      R"({"object":"雨夜","chain":[],"focus":-1,"nearby":"","concurrent":"","avoid":[]})");
}

Json minimal_beats() {
  return Json::parse(R"({"scene":"车站","total":5,"at":2,"path":[],"pins":[]})");
}

// Takes the object by value, so the caller's copy is untouched. An existing key is overwritten and
// a new one is added, which lets calls be chained to build up a request.
Json with(Json v, std::string_view key, const Json& value) {
  v[std::string(key)] = value;
  return v;
}

TEST(SuggestRequest, AMinimalPlanRequestTakesItsDefaults) {
  auto read = read_suggest_request(minimal_plan());
  ASSERT_TRUE(read) << read.error();
  // get_if gives null when the other alternative was chosen, so this also proves which shape the
  // reader settled on.
  const auto* plan = std::get_if<PlanRequest>(&*read);
  ASSERT_NE(plan, nullptr);
  // Only the two members that differ from a default-constructed request are set. The comparison
  // therefore also covers the optional keys the minimal request leaves out.
  PlanRequest expected;
  expected.object = "雨夜";
  expected.focus = -1;
  EXPECT_EQ(*plan, expected);
}

TEST(SuggestRequest, APlanRequestReadsItsStepsReplacementAndItems) {
  auto v =
      with(minimal_plan(), "chain",
           Json::parse(R"([{"title":"出站"},{"title":"遇雨","subtitle":"伞","kind":"转折"}])"));
  // A step's kind accepts the same two spellings as a reply's: a plain string or an object with
  // one null-valued key.
  v = with(v, "branchPath", Json::parse(R"([{"title":"回头","kind":{"代价":null}}])"));
  v = with(v, "focus", 1);
  // The second id is the lowest 64-bit signed value, so it must be read without passing through a
  // narrower type or a double.
  v = with(v, "inspirationIds", Json::parse("[3,-9223372036854775808]"));
  v = with(v, "replacement", Json::parse(R"({"kind":"伏笔"})"));
  auto read = read_plan_request(v);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->chain, (std::vector<PlanStep>{{"出站", "", std::nullopt},
                                                {"遇雨", "伞", PlanDimension::Turn}}));
  EXPECT_EQ(read->branch_path, (std::vector<PlanStep>{{"回头", "", PlanDimension::Cost}}));
  EXPECT_EQ(read->replacement, Replacement{PlanDimension::Echo});
  EXPECT_EQ(read->inspiration_ids, (std::vector<std::int64_t>{3, INT64_MIN}));
}

TEST(SuggestRequest, ReplacementHasThreeStates) {
  struct Case {
    const char* replacement;
    std::optional<Replacement> read;
  };
  // Null means no replacement at all. An empty object, or one with a null kind, is a replacement
  // that names no kind, and the last case names one. The first two states must not be merged.
  const Case cases[] = {
      {"null", std::nullopt},
      {"{}", Replacement{}},
      {R"({"kind":null})", Replacement{}},
      {R"({"kind":"关系"})", Replacement{PlanDimension::Relation}},
  };
  for (const auto& c : cases) {
    auto read = read_plan_request(with(minimal_plan(), "replacement", Json::parse(c.replacement)));
    ASSERT_TRUE(read) << c.replacement << ": " << read.error();
    EXPECT_EQ(read->replacement, c.read) << c.replacement;
  }
}

TEST(SuggestRequest, ABeatRequestReadsItsStepsAndCausePair) {
  // The keys stand in the opposite order to the members of Step, which shows that steps are read
  // by name and not by position.
  auto v = with(minimal_beats(), "path", Json::parse(R"([{"text":"下车","at":1}])"));
  v = with(v, "cause", Json::parse(R"([{"at":2,"text":"因"},{"at":4,"text":"果"}])"));
  auto read = read_suggest_request(v);
  ASSERT_TRUE(read) << read.error();
  const auto* beat = std::get_if<beats::Request>(&*read);
  ASSERT_NE(beat, nullptr);
  EXPECT_EQ(beat->path, (std::vector<beats::Step>{{1, "下车"}}));
  ASSERT_TRUE(beat->cause);
  EXPECT_EQ((*beat->cause)[1], (beats::Step{4, "果"}));
  // An explicit null counts as no cause, unlike `branchPath` or `inspirationIds` in a plan
  // request, where null is refused.
  auto no_cause = beats::read_beat_request(with(minimal_beats(), "cause", nullptr));
  ASSERT_TRUE(no_cause);
  EXPECT_EQ(no_cause->cause, std::nullopt);
}

TEST(SuggestRequest, AValueOfNeitherShapeFailsWithTheUntaggedText) {
  // Most cases are a valid request with one value just out of bounds. 2147483648 is one more than
  // a signed 32-bit integer holds, and 256 one more than an unsigned 8-bit one. A cause must have
  // exactly two steps, so lists of one and of three both fail. The first case adds a beat key to a
  // full plan request, which fits neither closed key set.
  const Json cases[] = {
      with(minimal_plan(), "scene", "车站"),
      with(minimal_plan(), "focus", 2147483648LL),
      with(minimal_plan(), "replacement", Json::parse(R"({"kind":"反问"})")),
      with(minimal_plan(), "replacement", Json::parse(R"({"kind":"转折","x":1})")),
      with(minimal_plan(), "branchPath", nullptr),
      with(minimal_plan(), "inspirationIds", nullptr),
      with(minimal_plan(), "inspirationIds", Json::parse("[1.0]")),
      with(minimal_plan(), "chain", Json::parse(R"([{"subtitle":"无题"}])")),
      with(minimal_plan(), "nearby", nullptr),
      with(minimal_beats(), "total", 256),
      with(minimal_beats(), "at", -1),
      with(minimal_beats(), "cause", Json::parse(R"([{"at":1,"text":"因"}])")),
      with(minimal_beats(), "cause",
           Json::parse(R"([{"at":1,"text":"a"},{"at":2,"text":"b"},{"at":3,"text":"c"}])")),
      with(minimal_beats(), "inspirationIds", Json::array()),
      with(minimal_beats(), "pins", Json::parse(R"([{"text":"无号"}])")),
      Json::array(),
      Json("雨夜"),
  };
  // Whatever the fault, the combined reader answers with one fixed text. The specific reason can
  // be had only from the reader of a single record, as the next test shows.
  for (const auto& v : cases)
    EXPECT_EQ(read_suggest_request(v), std::unexpected(std::string(kNoSuggestVariant))) << v.dump();
}

TEST(SuggestRequest, TheRecordsOwnErrorsNameTheFault) {
  // The same input is among the cases above, where it gives only the fixed text. Calling the plan
  // reader directly keeps the message about the unknown kind.
  auto unknown =
      read_plan_request(with(minimal_plan(), "replacement", Json::parse(R"({"kind":"反问"})")));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "unknown variant `反问`, expected one of `顺推`, `关系`, `转折`, `代价`, `伏笔`");
  Json missing = minimal_plan();
  // Without `avoid` the request fails even though an empty list would do, so a required key has to
  // be present even when it has nothing to say.
  missing.erase("avoid");
  EXPECT_EQ(read_plan_request(missing), std::unexpected(std::string("missing field `avoid`")));
}

}  // namespace request_test
}  // namespace quillstead::commands::story_weave_plan
