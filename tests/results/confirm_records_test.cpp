// Reading the author's confirm decisions and the undo record from JSON text:
// both forms of each record, defaults, and the reader's refusals.
#include "results/confirm_records.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"

namespace quillstead::ai::results {
namespace {

// Either stage can refuse the text: the JSON parser first, then the reader of the record. Both
// hand back a plain string, so a caller sees one error channel and cannot tell from the type which
// stage spoke.
std::expected<ConfirmInput, std::string> read_input(const std::string& text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  return parse_confirm_input(*value);
}

TEST(ConfirmInputReading, ObjectAndArrayFormsWithTheirDefaults) {
  // `accept` must be present but may be empty; the three lists left out have to equal those of a
  // default ConfirmInput.
  auto empty = read_input(R"({"accept":[]})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, ConfirmInput{});

  // Repeated ids stay as given, two 4s in and two 4s out, so whoever applies the decisions has to
  // cope with duplicates. The unknown key `extra` is passed over.
  auto rejecting = read_input(R"({"accept":[],"reject":[4,4],"extra":null})");
  ASSERT_TRUE(rejecting) << rejecting.error();
  EXPECT_EQ(rejecting->reject, (std::vector<std::int64_t>{4, 4}));

  // Three items mix the two forms: object, array, object. The lists inside the first item mix them
  // again, so each nested record has to choose its form for itself, not inherit it from its
  // parent.
  auto full = read_input(
      R"({"accept":[{"candidateId":3,"entityId":null,"type":" person","name":"林默 ",)"
      R"("fields":[{"key":"身份","value":"弟子","fromChapter":-1,"fromTitle":"第一章"},)"
      R"(["年龄","十七",null,9]],"links":[{"field":"势力","name":"青云门"},["关系","苏晚","师妹"]],)"
      R"("replace":[["身份","掌门"]]},)"
      R"([7,[8,9],null,"person","苏晚"],{"candidateId":5,"type":"","name":"","entityId":12}],)"
      R"("acceptChanges":[1],"rejectChanges":[2,3]})");
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->accept.size(), 3u);
  const AcceptItem& first = full->accept[0];
  EXPECT_EQ(first.entity_id, std::nullopt);
  EXPECT_EQ(first.type, " person");  // nothing is trimmed on reading
  EXPECT_EQ(first.name, "林默 ");
  // In the array form null fills the third place and 9 the fourth. The -1 comes through without a
  // range check. The `fromTitle` sent with the first field is not taken over: the last member
  // stays empty.
  EXPECT_EQ(first.fields,
            (std::vector<EntityField>{{"身份", "弟子", -1, {}, ""}, {"年龄", "十七", {}, 9, ""}}));
  // A link without a label reads as one with an empty label, in object form as well.
  EXPECT_EQ(first.links, (std::vector<CandLink>{{"势力", "青云门", ""}, {"关系", "苏晚", "师妹"}}));
  EXPECT_EQ(first.replace, (std::vector<EntityField>{{"身份", "掌门", {}, {}, ""}}));
  // Built from a default item, so that the comparison also covers the six trailing elements which
  // the five-element array leaves out.
  AcceptItem seven;
  seven.candidate_id = 7;
  seven.absorbed = {8, 9};
  seven.type = "person";
  seven.name = "苏晚";
  EXPECT_EQ(full->accept[1], seven);
  // Key order does not matter, as `entityId` comes last here. Empty `type` and `name` pass because
  // the keys are there; leaving either key out is refused in the next test.
  EXPECT_EQ(full->accept[2].entity_id, 12);
  EXPECT_EQ(full->accept_changes, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(full->reject_changes, (std::vector<std::int64_t>{2, 3}));

  // By position the first list is `accept` and the second `reject`; the two change lists may be
  // missing from the end.
  auto as_array = read_input(R"([[],[5]])");
  ASSERT_TRUE(as_array) << as_array.error();
  EXPECT_EQ(as_array->reject, (std::vector<std::int64_t>{5}));
}

TEST(ConfirmInputReading, RefusalsCarryTheReadersMessage) {
  // The array cases mark the limits for an item: four elements are too few, the five read above
  // are enough, and twelve exceed the eleven places. Null is refused for `notes`, `parent` and
  // `fields`, though `entityId` takes it. Numbers must be written as integers within i64: 3.0
  // fails despite being whole, and 9223372036854775808 is one above the largest value.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({})", "missing field `accept`"},
      {R"({"accept":[],"accept":[]})", "duplicate field `accept`"},
      {R"(7)", "invalid type: integer `7`, expected struct ConfirmInput"},
      {R"([])", "invalid length 0, expected struct ConfirmInput with 4 elements"},
      {R"([[],[],[],[],[]])", "invalid length 5, expected fewer elements in array"},
      {R"({"accept":[[7]]})", "invalid length 1, expected struct AcceptItem with 11 elements"},
      {R"({"accept":[[7,[],null,"person"]]})",
       "invalid length 4, expected struct AcceptItem with 11 elements"},
      {R"({"accept":[[7,[],null,"person","甲",[],"","[]",[],"",[],0]]})",
       "invalid length 12, expected fewer elements in array"},
      {R"({"accept":[{"candidateId":1,"entityId":4,"type":"person"}]})", "missing field `name`"},
      {R"({"accept":[{"candidateId":1,"entityId":4,"name":"甲"}]})", "missing field `type`"},
      {R"({"accept":[{"candidateId":1,"type":"person","name":"甲","notes":null}]})",
       "invalid type: null, expected a string"},
      {R"({"accept":[{"candidateId":1,"type":"person","name":"甲","parent":null}]})",
       "invalid type: null, expected a string"},
      {R"({"accept":[{"candidateId":1,"type":"person","name":"甲","fields":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"accept":[{"candidateId":1.5,"type":"person","name":"甲"}]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"accept":[{"candidateId":9223372036854775808,"type":"person","name":"甲"}]})",
       "expected i64"},
      {R"({"accept":[{"candidateId":1,"type":"person","name":"甲","fields":[{"key":"k","value":"v","fromChapter":3.0}]}]})",
       "invalid type: floating point `3.0`, expected i64"},
      {R"({"accept":[{"candidateId":1,"type":"person","name":"甲","fields":[["k"]]}]})",
       "invalid length 1, expected struct EntityField with 4 elements"},
      {R"({"accept":[{"candidateId":1,"type":"person","name":"甲","links":["势力"]}]})",
       "invalid type: string \"势力\", expected struct CandLink"},
      {R"({"accept":[{"candidateId":1,"type":"person","name":"甲","links":[{"field":"势力"}]}]})",
       "missing field `name`"},
      {R"({"accept":[],"reject":[1,"2"]})", "invalid type: string \"2\", expected i64"},
  };
  for (const auto& c : cases) {
    auto read = read_input(c.text);
    // This has to stop the test, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(read) << c.text;
    // A substring is enough, so the reader may put more text around the message.
    EXPECT_NE(read.error().find(c.message), std::string::npos) << c.text << " → " << read.error();
  }
}

TEST(ConfirmUndoRecord, WrittenRecordReadsBackAndShortFormsFail) {
  ConfirmResult result{2, 1, 1, {}};
  result.undo = {.entity_ids = {10, 11},
                 .aliases = {{3, "阿默"}},
                 .candidate_ids = {5, 6},
                 .field_ids = {40},
                 .link_ids = {41},
                 .replaced = {{7, " 旧值 "}},
                 .change_ids = {8},
                 .linked_changes = {9},
                 .relation_edits = {json::Json::parse(
                     R"({"actors":[{"name":"林墨","entityId":1},{"name":"苏晚","entityId":null}],)"
                     R"("before":[],"after":[]})")}};
  // The dump is compared as text, which pins the key order of the writer and not just the values.
  // The undo has no `written` key here, because nothing filled that part.
  auto written = confirm_result_json(result);
  EXPECT_EQ(written.dump(),
            R"({"created":2,"updated":1,"changes":1,"undo":{"entityIds":[10,11],)"
            R"("aliases":[{"entityId":3,"alias":"阿默"}],"candidateIds":[5,6],"fieldIds":[40],)"
            R"("linkIds":[41],"replaced":[{"fieldId":7,"old":" 旧值 "}],"changeIds":[8],)"
            // Relation records are kept as read, so their keys come back in byte order.
            R"("linkedChanges":[9],"relationEdits":[{"actors":[{"entityId":1,"name":"林墨"},)"
            R"({"entityId":null,"name":"苏晚"}],"after":[],"before":[]}]}})");
  // Dumped and parsed again, so the reader gets what the text holds and not the object the writer
  // built.
  auto back = parse_confirm_undo(json::Json::parse(written["undo"].dump()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, result.undo);

  // Three elements are the shortest array that reads: entity ids, aliases and candidate ids. The
  // two-element case below fails, and so does the object without `candidateIds`.
  auto minimal = parse_confirm_undo(json::Json::parse(R"([[1],[[2,"别名"]],[]])"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->aliases, (std::vector<AddedAlias>{{2, "别名"}}));
  EXPECT_TRUE(minimal->replaced.empty());

  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"entityIds":[],"aliases":[]})", "missing field `candidateIds`"},
      {R"([[],[]])", "invalid length 2, expected struct ConfirmUndo with 9 elements"},
      {R"({"entityIds":[],"aliases":[[2]],"candidateIds":[]})",
       "invalid length 1, expected struct AddedAlias with 2 elements"},
      {R"({"entityIds":[],"aliases":[],"candidateIds":[],"replaced":[{"fieldId":1}]})",
       "missing field `old`"},
      {R"({"entityIds":[],"aliases":[],"candidateIds":[],"replaced":[3]})",
       "expected struct ReplacedField"},
      {R"({"entityIds":[],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[]}]})",
       "missing field `before`"},
  };
  for (const auto& c : cases) {
    // The cases are well-formed JSON, so a refusal here comes from the record reader and not from
    // the parser.
    auto read = parse_confirm_undo(json::Json::parse(c.text));
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.message), std::string::npos) << c.text << " → " << read.error();
  }
}

}  // namespace
}  // namespace quillstead::ai::results
