/*
 * Checks both directions of the exchange with the model. Going out, a JSON value becomes compact
 * request text, and a retry extends the system prompt according to the faults of the previous
 * answer. Coming back, raw text is first stripped and parsed, then numbers, clue kinds and
 * per-scene results are read from the parsed value. Reading is lenient about form, such as fences,
 * numbers in strings or either spelling of an id, but gives a fault code or no value where the
 * meaning is unclear.
 */
#include <gtest/gtest.h>

#include "foreshadow_scan/protocol/reply.h"
#include "foreshadow_scan/protocol/request.h"

namespace quillstead::ai::foreshadow {
namespace {

using json::Json;

// Keys go in as source, needNotes, memory and must come out as memory, needNotes, source; inside
// the nested object anchors likewise moves ahead of title. The text therefore does not depend on
// the order in which a caller fills the object.
TEST(ScanRequest, UserTextIsCompactWithKeysInByteOrderAtEveryLevel) {
  Json user = Json::object();
  user["source"] = Json::array({Json{{"title", "第一章"}, {"anchors", Json::array()}}});
  user["needNotes"] = false;
  user["memory"] = "前情\"引号\"";
  const auto request = make_scan_model_request("系统", user, kReaderPassLimit);
  EXPECT_EQ(
      request.user,
      R"({"memory":"前情\"引号\"","needNotes":false,"source":[{"anchors":[],"title":"第一章"}]})");
  EXPECT_EQ(request.system, "系统");
  EXPECT_EQ(request.max_tokens, 4200u);
  EXPECT_FALSE(request.temperature.has_value());
}

// Codes 3, 1, 3, 255 give the hints for 3, 1 and 255 in that order; the second 3 adds nothing. A
// line break separates the original prompt from the note, and the hints follow one another without
// a separator.
TEST(ScanRequest, RetryNoteAddsEachDistinctHintInFirstOrder) {
  ScanModelRequest base = make_scan_model_request("S", Json::object(), kWindowPassLimit);
  const ReplyFault faults[] = {3, 1, 3, 255};
  const auto out = append_retry_note(base, faults);
  EXPECT_EQ(
      out.system,
      "S\n这是一次补答，只处理本次请求列出的材料和问题。"
      "部分原文位置无法核对。用 source 中给出的原文编号，必要时从同一片段逐字连续复制原句，"
      "保留标点及空格。"
      "部分答案未能按编号对应题目。逐字复制本次请求中的问题编号，一题一答，包括明确没有线索的题。"
      "上一份回复达到长度上限。先保证每个条目都答完，用简短标题和说明，引用时优先用原文编号。");
  // A retry changes only the system text here: the user text and the token limit are those of the
  // base request.
  EXPECT_EQ(out.user, "{}");
  EXPECT_EQ(out.max_tokens, 2200u);
  // Codes 0 and 2 are not among the faults above, so their hints are checked directly.
  EXPECT_EQ(retry_hint(0),
            "上一份回复没有符合示例的 JSON。只输出 JSON，保留所需字段，勿添加说明或代码围栏。");
  EXPECT_EQ(retry_hint(2),
            "部分条目的字段或前文位置无效。按示例核对字段类型，选取请求中允许的编号和位置。");
}

TEST(ScanReply, FencesMarksAndSpaceAroundTheValue) {
  // The bytes before the fence are a UTF-8 byte order mark and an ideographic space. Both have to
  // go before the fence can be recognised, and the language tag is accepted in capitals.
  const auto fenced = read_scan_reply("\xEF\xBB\xBF\xE3\x80\x80 ```JSON\n{\"a\":1}\n```  ");
  ASSERT_TRUE(fenced.has_value());
  EXPECT_EQ((*fenced)["a"], 1);
  const auto plain = read_scan_reply("```\n[1,2]\n```");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->size(), 2u);
  // A value followed by other text is refused as a whole; the reader does not pick the JSON out of
  // it. Fences with nothing between them fail in the same way as empty text.
  for (std::string_view bad :
       {"```json```", "```json\n```", "", "  ", "{\"a\":1} x", "好的", "```"}) {
    const auto got = read_scan_reply(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error(), kFaultNotJson);
  }
}

TEST(ScanReply, WholeNumbers) {
  struct Case {
    Json value;
    std::optional<std::uint64_t> want;
  };
  // Strings may carry a plus sign and outer spaces. The largest 64-bit value is accepted, and one
  // more gives no value instead of wrapping to 0. 1.0 and 1e2 are refused although their values
  // are whole, and true is not read as 1.
  const Case cases[] = {
      {Json(3), 3},
      {Json(0), 0},
      {Json("+3"), 3},
      {Json(" 12 "), 12},
      {Json("18446744073709551615"), UINT64_MAX},
      {Json("18446744073709551616"), std::nullopt},
      {Json(-1), std::nullopt},
      {Json("-1"), std::nullopt},
      {Json("+"), std::nullopt},
      {Json("-"), std::nullopt},
      {Json("1.0"), std::nullopt},
      {Json("1a"), std::nullopt},
      {Json(1.0), std::nullopt},
      {Json::parse("1e2"), std::nullopt},
      {Json(true), std::nullopt},
      {Json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_whole_number(c.value), c.want) << c.value.dump();
}

// A missing kind, a kind that is not a string and an entry that is not an object fall back to
// Possible. A string that is blank or unknown is a fault instead, so a wrong word is not quietly
// taken as the weaker kind.
TEST(ScanReply, ClueKinds) {
  EXPECT_EQ(read_clue_kind(Json{{"kind", "  DIRECT "}}), ClueKind::Direct);
  EXPECT_EQ(read_clue_kind(Json{{"kind", "直接呼应"}}), ClueKind::Direct);
  EXPECT_EQ(read_clue_kind(Json{{"kind", "Possible"}}), ClueKind::Possible);
  EXPECT_EQ(read_clue_kind(Json{{"kind", "可能呼应"}}), ClueKind::Possible);
  EXPECT_EQ(read_clue_kind(Json{{"window", 1}}), ClueKind::Possible);
  EXPECT_EQ(read_clue_kind(Json{{"kind", 1}}), ClueKind::Possible);
  EXPECT_EQ(read_clue_kind(Json(3)), ClueKind::Possible);
  EXPECT_EQ(read_clue_kind(Json{{"kind", " "}}), std::unexpected(kFaultMalformed));
  EXPECT_EQ(read_clue_kind(Json{{"kind", "maybe"}}), std::unexpected(kFaultMalformed));
  EXPECT_EQ(clue_kind_word(ClueKind::Direct), "direct");
  EXPECT_EQ(clue_kind_word(ClueKind::Possible), "possible");
}

// Writes an entry without a list as "-", which keeps it apart from an entry whose list is empty,
// "[]".
std::vector<std::pair<std::uint64_t, std::string>> summary(const std::vector<ResultsEntry>& es) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const auto& e : es) out.emplace_back(e.scene_id, e.items ? e.items->dump() : "-");
  return out;
}

TEST(ScanReply, ResultsFromArraysAndObjects) {
  using Summary = std::vector<std::pair<std::uint64_t, std::string>>;
  // An entry needs one clear id: 3 against 4, -1, null and the bare 7 are dropped, while 6 and "6"
  // agree and pass. Scene 5 has an id but an object for its list, so it stays without items.
  const auto arr = read_scan_results(Json::parse(R"({"results":[
      {"scene_id":"+3","clues":[1]},
      {"sceneId":3,"scene_id":4,"clues":[]},
      {"sceneId":-1,"clues":[]},
      {"sceneId":null,"clues":[]},
      7,
      {"sceneId":5,"clues":{"x":1}},
      {"sceneId":6,"scene_id":"6","clues":[]}]})"),
                                     "clues");
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(summary(*arr), (Summary{{3, "[1]"}, {5, "-"}, {6, "[]"}}));

  // In the object form the key is the id, trimmed first, and the value may be the list itself. Key
  // "5" holding scene_id 6 stays as scene 5 without items, whereas two conflicting ids in the
  // array form drop the entry.
  const auto obj = read_scan_results(Json::parse(R"({
      " 2 ":[{"window":1}],
      "x":[],
      "4":{"sceneId":"4","windows":[]},
      "5":{"scene_id":6,"windows":[]},
      "7":{"windows":3},
      "8":"none"})"),
                                     "windows");
  ASSERT_TRUE(obj.has_value());
  EXPECT_EQ(summary(*obj),
            (Summary{{2, R"([{"window":1}])"}, {4, "[]"}, {5, "-"}, {7, "-"}, {8, "-"}}));

  struct Empty {
    const char* text;
    bool fault;
  };
  // An empty results container, or a bare empty array, is a valid answer with no entries. A bare
  // object needs at least one numeric key to count as results, so {} and {"x":[]} are faults.
  for (const Empty& c :
       {Empty{R"({"results":[]})", false}, Empty{"[]", false}, Empty{R"({"results":{}})", false},
        Empty{"{}", true}, Empty{R"({"x":[]})", true}, Empty{"3", true},
        Empty{R"({"results":"x"})", true}}) {
    const auto got = read_scan_results(Json::parse(c.text), "clues");
    if (c.fault) {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error(), kFaultNotJson);
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_TRUE(got->empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
