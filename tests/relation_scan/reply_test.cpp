// Reading the relation scan's reply: the envelope, each observation with its
// tolerated and fatal faults, and where its quote stands in the piece.
#include "relation_scan/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstead::ai::relations::reply_test {
namespace {

// Follows a reply from its raw text inwards: the text must yield an array, each element is read by
// itself, and its quote is looked up in the piece. Tables of cases drive these steps separately;
// the last two tests pass a whole array through read_model_observations, where an element that
// fails a step is left out of the result. Faults show as an empty optional or a missing entry, so
// presence is checked before values.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ReadReplyObservations, Envelope) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::size_t> count;  // none: malformed
  };
  // Only the envelope is judged here, not the elements: [1,2] counts as two and {} as one. An
  // empty array gives 0, which differs from none.
  const std::vector<Case> cases = {
      {"empty array", R"({"observations":[]})", 0},
      {"white space around", " \n\t{\"observations\":[1,2]}\r\n ", 2},
      {"other members ignored", R"({"note":"x","observations":[{}]})", 1},
      {"a repeated member keeps its last value", R"({"observations":{},"observations":[1]})", 1},
      {"object instead of array", R"({"observations":{}})", std::nullopt},
      {"missing member", R"({"items":[]})", std::nullopt},
      {"null member", R"({"observations":null})", std::nullopt},
      {"code fence", "```json\n{\"observations\":[]}\n```", std::nullopt},
      {"trailing sentence", R"({"observations":[]} 以上。)", std::nullopt},
      {"leading sentence", R"(结果：{"observations":[]})", std::nullopt},
      {"second object", R"({"observations":[]}{"observations":[]})", std::nullopt},
      {"array at the top", R"([{"observations":[]}])", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"observations\":[]}", std::nullopt},
      {"not JSON", "没有发现关系", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = read_reply_observations(c.text);
    // Presence must agree first, so *c.count below is read only when it holds a number.
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->size(), *c.count) << c.name;
    }
  }
}

TEST(LocateReplyQuote, Cases) {
  // ABAB stands at 0 and again at 2, but the second overlaps the first and is not counted, so the
  // quote is unique. AB matches at 0, 2 and 4 and stays ambiguous without an occurrence.
  const std::string piece = "ABABAB";
  struct Case {
    std::string name;
    std::string text;
    std::string quote;
    std::optional<std::uint64_t> occurrence;
    // Byte offsets into the UTF-8 text, end exclusive. In the "occurrence 2" row six characters of
    // three bytes each come before the second 张三, so it spans 18 to 24.
    std::optional<std::pair<std::size_t, std::size_t>> range;
  };
  // The limit counts characters, not bytes: 420 of 字 are 1260 bytes and pass, while 421 fail
  // although that quote stands in its text exactly once.
  const std::string q420 = repeat("字", 420);
  const std::string q421 = repeat("字", 421);
  const std::vector<Case> cases = {
      {"non-overlapping matches: one", piece, "ABAB", std::nullopt, std::pair{0u, 4u}},
      {"second of two without occurrence", piece, "AB", std::nullopt, std::nullopt},
      {"occurrence 2", "张三和李四。张三走了。", "张三", 2, std::pair{18u, 24u}},
      {"occurrence beyond the matches", "张三走了。", "张三", 2, std::nullopt},
      {"occurrence 0", "张三走了。", "张三", 0, std::nullopt},
      {"exactly once", "他们在雨里说话。", "雨里", std::nullopt, std::pair{9u, 15u}},
      {"not found", "他们在雨里说话。", "雪里", std::nullopt, std::nullopt},
      {"case-sensitive", "Hello", "hello", std::nullopt, std::nullopt},
      {"spaces only", "a   b", "   ", std::nullopt, std::nullopt},
      {"420 characters pass", q420 + "。", q420, std::nullopt, std::pair{0u, q420.size()}},
      {"421 characters fail", q421 + "。", q421, std::nullopt, std::nullopt},
      {"untrimmed search", "他说： 走吧", " 走吧", std::nullopt, std::pair{9u, 16u}},
  };
  for (const auto& c : cases) {
    const auto got = locate_reply_quote(c.text, c.quote, c.occurrence);
    ASSERT_EQ(got.has_value(), c.range.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->start.value, c.range->first) << c.name;
      EXPECT_EQ(got->end.value, c.range->second) << c.name;
    }
  }
}

// A readable observation; each case changes one member.
json::Json base_observation() {
  // Optional members such as affinity and occurrence are left out, so the unchanged base also
  // shows that they may be missing.
  return json::Json::parse(R"({
    "from":"张三","to":"李四","kind":"interaction","direction":"mutual",
    "relationKey":"friendly","label":"朋友","quote":"张三拍了拍李四的肩","support":"explicit"})");
}

TEST(ReadModelObservation, Members) {
  struct Case {
    std::string name;
    std::string member;
    // None erases the member, while a Json null stays in the object as a value. The label rows
    // depend on the difference: without the member the observation reads, with null it does not.
    std::optional<json::Json> value;  // none: the member is removed
    bool readable;
  };
  // A wrong optional member can go either way. A bad affinity, overview, timeKind, occurredWhen,
  // contextQuote or uncertainReason makes the whole observation unreadable; a bad stateBasis,
  // supportingQuote, targetedAction, contactKind or wordings does not. Null is accepted for
  // affinity and occurrence, but not for label or direction.
  const std::vector<Case> cases = {
      {"base", "", std::nullopt, true},
      {"no from", "from", std::nullopt, false},
      {"to not a string", "to", json::Json(5), false},
      {"kind outside its list", "kind", json::Json("Interaction"), false},
      {"direction null", "direction", json::Json(nullptr), false},
      {"no relationKey", "relationKey", std::nullopt, false},
      {"no label reads as empty", "label", std::nullopt, true},
      {"label null", "label", json::Json(nullptr), false},
      {"wordings of any shape", "wordings", json::Json(3), true},
      {"affinity null", "affinity", json::Json(nullptr), true},
      {"affinity outside its list", "affinity", json::Json("warm"), false},
      {"overview outside its list", "overview", json::Json("guess"), false},
      {"timeKind number", "timeKind", json::Json(1), false},
      {"occurredWhen number", "occurredWhen", json::Json(1), false},
      {"stateBasis outside its list reads as none", "stateBasis", json::Json("said"), true},
      {"supportingQuote as a string reads as none", "supportingQuote", json::Json("x"), true},
      {"targetedAction 5 reads as none", "targetedAction", json::Json(5), true},
      {"contactKind outside its list", "contactKind", json::Json("letter"), true},
      {"no quote", "quote", std::nullopt, false},
      {"contextQuote number", "contextQuote", json::Json(2), false},
      {"occurrence -1", "occurrence", json::Json(-1), false},
      {"occurrence 1.5", "occurrence", json::Json(1.5), false},
      {"occurrence null", "occurrence", json::Json(nullptr), true},
      {"no support", "support", std::nullopt, false},
      {"support outside its list", "support", json::Json("strong"), false},
      {"uncertainReason false", "uncertainReason", json::Json(false), false},
  };
  for (const auto& c : cases) {
    json::Json element = base_observation();
    if (!c.member.empty()) {
      if (c.value)
        element[c.member] = *c.value;
      else
        element.erase(c.member);
    }
    EXPECT_EQ(read_model_observation(element).has_value(), c.readable) << c.name;
  }
  EXPECT_FALSE(read_model_observation(json::Json("张三")));
  EXPECT_FALSE(read_model_observation(json::Json(nullptr)));
  EXPECT_EQ(read_model_observation(base_observation())->label, "朋友");
}

TEST(ReadModelObservation, NestedRecordsFailAlone) {
  json::Json e = base_observation();
  e["agency"] = json::Json::parse(R"({"kind":"counterplay","action":"推开"})");
  e["revelation"] = json::Json::parse(R"({"kind":"staged"})");
  e["relationshipEffect"] =
      json::Json::parse(R"({"kind":"broken","decision":"a","consequence":"b"})");
  // A null quote does not cost the record: source and occurrence are still read, whereas the three
  // records above come back empty.
  e["supportingQuote"] = json::Json::parse(R"({"source":"text","quote":null,"occurrence":2})");
  const auto read = read_model_observation(e);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->agency);
  EXPECT_FALSE(read->revelation);
  EXPECT_FALSE(read->relationship_effect);
  ASSERT_TRUE(read->supporting_quote);
  EXPECT_EQ(read->supporting_quote->source, QuoteSource::Text);
  EXPECT_FALSE(read->supporting_quote->quote);
  EXPECT_EQ(read->supporting_quote->occurrence, 2u);

  // Replaces two records in the same object. relationshipEffect keeps the value refused above and
  // still does not stop the observation; a null link is accepted.
  e["agency"] =
      json::Json::parse(R"({"kind":"imposition","action":"逼","basis":"跪下","link":null})");
  e["revelation"] = json::Json::parse(
      R"({"kind":"clarified","reference":"那天","chapterOrdinal":3,"assertion":"并非如此"})");
  const auto full = read_model_observation(e);
  ASSERT_TRUE(full && full->agency && full->revelation);
  EXPECT_EQ(full->agency->kind, AgencyKind::Imposition);
  EXPECT_EQ(full->revelation->revelation.chapter_ordinal, 3u);
  EXPECT_EQ(full->revelation->assertion, "并非如此");
}

TEST(ReadModelObservations, DropsSilentlyAndKeepsOrder) {
  // The first sentence has ten characters of three bytes, so 张三笑了 stands at bytes 30 and 45;
  // occurrence 2 must give 45, the place rfind finds.
  const std::string piece = "张三拍了拍李四的肩。张三笑了。张三笑了。";
  json::Json list = json::Json::array();
  list.push_back(base_observation());
  json::Json bad = base_observation();
  bad.erase("to");
  list.push_back(bad);
  json::Json co = base_observation();
  co["support"] = "cooccurrence";
  list.push_back(co);
  json::Json twice = base_observation();
  twice["quote"] = "张三笑了";
  list.push_back(twice);  // two matches, no occurrence
  json::Json second = twice;
  second["occurrence"] = 2;
  list.push_back(second);
  list.push_back(base_observation());  // duplicates stay
  list.push_back(json::Json("not an object"));
  const auto got = read_model_observations(list, piece);
  // Of seven elements the first, fifth and sixth remain. Nothing marks the dropped ones, so an
  // index in got is not an index in list.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].quote_range.start.value, 0u);
  EXPECT_EQ(got[1].observation.quote, "张三笑了");
  EXPECT_EQ(got[1].quote_range.start.value, piece.rfind("张三笑了"));
  EXPECT_EQ(got[2].quote_range, got[0].quote_range);
}

TEST(ReadModelObservations, RepeatedMemberCountsWithItsLastValue) {
  // Written as text because a Json object filled member by member would hold a single label; the
  // repeat has to go through the parser.
  const std::string reply =
      R"({"observations":[{"from":"张三","to":"李四","kind":"interaction","direction":"mutual",)"
      R"("relationKey":"friendly","label":"朋友","label":"旧识","quote":"李四","support":"explicit"}]})";
  const auto list = read_reply_observations(reply);
  ASSERT_TRUE(list);
  const auto got = read_model_observations(*list, "张三看见李四");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].observation.label, "旧识");
}

}  // namespace
}  // namespace quillstead::ai::relations::reply_test
