// The model's plan and beat replies read strictly, whole or not at all, and
// the text rule of the beat replies.
#include "commands/story_weave_plan/reply.h"

#include <gtest/gtest.h>

#include "commands/story_weave_plan/beats/reply.h"

namespace quillstead::commands::story_weave_plan {
namespace reply_test {

TEST(PlanReply, DirectionsReadFromTheObjectOrTheArrayForm) {
  // A direction without ids reads as an empty list, whether the object leaves `inspirationIds` out
  // or the array stops after three elements.
  const Directions expected{{{PlanDimension::Forward, "追车", "他追上末班车。", {}},
                             {PlanDimension::Cost, "失约", "他错过了约定。", {2}}}};
  // The first text also has whitespace on both sides and writes one kind as an object with a
  // single null-valued key. Both spellings of a kind must give the same enum value.
  const std::string_view texts[] = {
      "\n\r\t "
      "{\"directions\":[{\"kind\":\"顺推\",\"title\":\"追车\",\"reason\":\"他追上末班车。\"},"
      "{\"kind\":{\"代价\":null},\"title\":\"失约\",\"reason\":\"他错过了约定。\","
      "\"inspirationIds\":[2]}]}\n",
      R"([[["顺推","追车","他追上末班车。"],["代价","失约","他错过了约定。",[2]]]])",
  };
  for (auto text : texts) {
    auto read = read_directions_reply(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, expected);
  }
}

TEST(PlanReply, AnyFlawRefusesTheWholeReply) {
  // Each text departs from an accepted form in one way. `1e0` equals 1 in value but is refused
  // because it is written as a float, and a repeated `title` is refused rather than the last one
  // winning. `inspirationIds` may be absent but not null, and the array form takes no fifth
  // element.
  const std::string_view texts[] = {
      "```json\n{\"directions\":[]}\n```",
      "方向如下：{\"directions\":[]}",
      "{\"directions\":[]} 好的",
      R"({"directions":[{"kind":"顺推","title":"a","reason":"b","summary":"c"}]})",
      R"({"directions":[{"kind":"反问","title":"a","reason":"b"}]})",
      R"({"directions":[{"kind":null,"title":"a","reason":"b"}]})",
      R"({"directions":[{"kind":"顺推","title":"a","reason":"b","inspirationIds":null}]})",
      R"({"directions":[{"kind":"顺推","title":"a","reason":"b","inspirationIds":[1.5]}]})",
      R"({"directions":[{"kind":"顺推","title":"a","reason":"b","inspirationIds":[1e0]}]})",
      R"({"directions":[{"kind":"顺推","title":"a","title":"b","reason":"c"}]})",
      R"({"directions":[{"kind":"顺推","title":"a"}]})",
      R"({"items":[]})",
      R"([[["顺推","a","b",[],"surplus"]]])",
      "",
  };
  for (auto text : texts) EXPECT_FALSE(read_directions_reply(text)) << text;
}

TEST(BeatReply, BatchesAndCausesReadWithTheirOptionalParts) {
  // One list may mix items in object and array form. `need` left out and `need` set to null both
  // read as nullopt.
  auto batch = beats::read_batch_reply(
      R"({"items":[{"title":"上车","summary":"她上了车。"},{"title":"落伞","summary":"伞落下。","need":null},["停电","灯灭了。","需要雷雨"]]})");
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(batch->items, (std::vector<beats::Beat>{{"上车", "她上了车。", std::nullopt},
                                                    {"落伞", "伞落下。", std::nullopt},
                                                    {"停电", "灯灭了。", "需要雷雨"}}));
  auto cause = beats::read_cause_reply(R"({"story":"因为雨，所以晚了。","gaps":[]})");
  ASSERT_TRUE(cause) << cause.error();
  EXPECT_EQ(*cause, (beats::Cause{"因为雨，所以晚了。", {}}));
  // The array form is read by position, story first and gaps second.
  EXPECT_EQ(beats::read_cause_reply(R"(["链",["补一场雨"]])"), (beats::Cause{"链", {"补一场雨"}}));
}

TEST(BeatReply, ShapesOfAnotherRecordOrMissingPartsFail) {
  EXPECT_FALSE(beats::read_batch_reply(R"({"beats":[]})"));
  // In array form an item must hold all three positions, although the object form may leave `need`
  // out.
  EXPECT_FALSE(beats::read_batch_reply(R"({"items":[["上车","她上了车。"]]})"));
  EXPECT_FALSE(beats::read_batch_reply(R"({"items":[{"title":"a","summary":null}]})"));
  EXPECT_FALSE(beats::read_cause_reply(R"({"story":"链"})"));
  // `need` belongs to a batch item, so here it is an unknown key, and being null does not excuse
  // it.
  EXPECT_FALSE(beats::read_cause_reply(R"({"story":"链","gaps":[],"need":null})"));
  EXPECT_FALSE(beats::read_cause_reply(R"({"directions":[]})"));
}

TEST(ValidReplyText, CountsCodePointsWithTheSpaceAroundAndRefusesControls) {
  std::string c24, c22, c23;
  // Each of these characters takes three bytes in UTF-8, so c24 is 72 bytes long. It passes a
  // limit of 24 only if code points are counted.
  for (int i = 0; i < 24; ++i) c24 += "字";
  for (int i = 0; i < 22; ++i) c22 += "字";
  for (int i = 0; i < 23; ++i) c23 += "字";
  struct Case {
    std::string text;
    bool valid;
  };
  // The surrounding spaces count: 22 characters and two spaces make 24 and pass, 23 and two make
  // 25 and fail. Text made only of whitespace fails, the ideographic space included. Inside the
  // text a line feed, tab, U+007F or U+0085 is refused, while the no-break space U+00A0 is
  // allowed.
  const Case cases[] = {
      {c24, true},           {" " + c22 + " ", true}, {" " + c23 + " ", false},
      {c24 + "字", false},   {"　 \t", false},        {"", false},
      {"上\n车", false},     {"上\t车", false},       {"上\x7F车", false},
      {"上\u0085车", false}, {"上\u00A0车", true},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_reply_text(c.text, 24), c.valid) << c.text;
}

}  // namespace reply_test
}  // namespace quillstead::commands::story_weave_plan
