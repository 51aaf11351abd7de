// The stored JSON of relation evidence: what each text reads as, and the
// exact bytes it is written back as.
#include <gtest/gtest.h>

#include <string>

#include "relations/evidence.h"
#include "relations/review.h"
#include "support/fixture_book.h"

namespace quillstead::relations::evidence_records_test {
namespace {

// The smallest change and what it is written as.
constexpr std::string_view kChange =
    R"({"from":{"name":"甲","entityId":1},"to":{"name":"乙","entityId":null},)"
    R"("label":"互不服气","kind":"interaction","direction":"mutual"})";

// Pastes rest behind the change inside the outer braces, so rest must be empty or begin with its
// own comma.
std::string with_change(std::string_view rest) {
  return "{\"change\":" + std::string(kChange) + std::string(rest) + "}";
}

// One input text with its expected outcome, shared by the payload and review tests. For a text
// that must not read, problem is a piece of the error message; a case that names none accepts any
// error.
struct Case {
  std::string text;
  std::string written;  // "" when the text must not read
  std::string problem = "";
};

TEST(EvidencePayload, ReadsAndWritesBackInDeclaredOrder) {
  // relation_key and uncertain_reason are written even when they are null. The other optional
  // members are left out when unset, so a lone change comes back with exactly these two added.
  const std::string bare = with_change(R"(,"relation_key":null,"uncertain_reason":null)");
  // Reading forgives unknown members, nulls, member order and surrounding whitespace, but not
  // trailing text, repeated members or a word in another case or with a trailing space. A
  // chapterOrdinal must be null or a whole number that is not negative, so -1 and 2.5 fail. A
  // chapter_id may be negative, as -4 shows, yet 1.0 is refused because it is not written as an
  // integer. The rechecked flag appears in the output only when it is true.
  const Case cases[] = {
      {"{}", "", "missing field `change`"},
      {with_change(""), bare},
      {" " + with_change(R"(,"affinity":null,"revelation":null,"quote":"x","support":{"a":1})") +
           "\n",
       bare},
      // Every member, given out of order.
      {with_change(R"(,"uncertain_reason":"是否当真？","automatic":true,"suggest_adoption":true,)"
                   R"("negative_needs_review":true,"revelation":{"chapterOrdinal":3,)"
                   R"("reference":"那枚玉佩","kind":"staged"},"previous_evidence":{"source_hash":)"
                   R"("00ff","chapter_id":-4,"rechecked":true},"contact_kind":"meeting",)"
                   R"("affinity":"strained","occurred_when":"十年前","time_kind":"recalled",)"
                   R"("overview":"hypothesis","relation_key":"rivalry")"),
       with_change(R"(,"relation_key":"rivalry","overview":"hypothesis","time_kind":"recalled",)"
                   R"("occurred_when":"十年前","affinity":"strained","contact_kind":"meeting",)"
                   R"("previous_evidence":{"chapter_id":-4,"source_hash":"00ff","rechecked":true},)"
                   R"("revelation":{"kind":"staged","reference":"那枚玉佩","chapterOrdinal":3},)"
                   R"("negative_needs_review":true,"suggest_adoption":true,"automatic":true,)"
                   R"("uncertain_reason":"是否当真？")")},
      {with_change(R"(,"previous_evidence":{"chapter_id":2,"source_hash":"ab"},)"
                   R"("revelation":{"kind":"clarified","reference":"旧话","chapterOrdinal":null})"),
       with_change(
           R"(,"relation_key":null,"previous_evidence":{"chapter_id":2,"source_hash":"ab"},)"
           R"("revelation":{"kind":"clarified","reference":"旧话","chapterOrdinal":null},)"
           R"("uncertain_reason":null)")},
      {with_change(R"(,"affinity":"Friendly")"), "", "unknown variant `Friendly`"},
      {with_change(R"(,"overview":"state","overview":"state")"), "", "duplicate field `overview`"},
      {with_change(R"(,"time_kind":"inferred")"), "", "unknown variant `inferred`"},
      {with_change(R"(,"revelation":{"kind":"staged","reference":"x","chapterOrdinal":-1})"), ""},
      {with_change(R"(,"revelation":{"kind":"staged","reference":"x","chapterOrdinal":2.5})"), ""},
      {with_change(R"(,"previous_evidence":{"chapter_id":1.0,"source_hash":"x"})"), ""},
      {with_change(R"(,"previous_evidence":{"source_hash":"x"})"), "",
       "missing field `chapter_id`"},
      {with_change("") + "x", ""},
      {R"({"change":{"from":{"name":"甲"},"to":{"name":"乙"},"label":"x","direction":"mutual"}})",
       "", "missing field `kind`"},
      {R"({"change":{"from":{"name":"甲"},"to":{"name":"乙"},"label":"x","kind":"identity"}})", "",
       "missing field `direction`"},
      {R"({"change":{"from":{"name":"甲"},"to":{"name":"乙"},"label":"x","kind":"Interaction",)"
       R"("direction":"mutual"}})",
       ""},
      {R"({"change":{"from":{"name":"甲"},"to":{"name":"乙"},"label":"x","kind":"identity",)"
       R"("direction":"mutual "}})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto payload = parse_observation_payload(c.text);
    if (c.written.empty()) {
      ASSERT_FALSE(payload.has_value());
      EXPECT_NE(payload.error().find(c.problem), std::string::npos) << payload.error();
      continue;
    }
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(observation_payload_json(*payload), c.written);
    // The written form must read back as an equal payload. This catches a member that the writer
    // puts out but the reader drops or alters, which comparing the text alone would miss.
    EXPECT_EQ(parse_observation_payload(c.written), payload);
  }
}

TEST(EvidencePayload, WordingsAndTextsAreWrittenAsStored) {
  Payload p;
  p.change = {{"\"阿\\照\"\n", 9},
              {"乙", {}},
              "师徒\t",
              RelationKind::Identity,
              RelationDirection::Forward,
              RelationWordings{{"师父", RelationBasis::Stated}, {"徒弟\x1f", {}}}};
  p.relation_key = "mentor_disciple";
  const std::string text = observation_payload_json(p);
  EXPECT_EQ(
      text,
      R"({"change":{"from":{"name":"\"阿\\照\"\n","entityId":9},"to":{"name":"乙","entityId":null},)"
      R"("label":"师徒\t","kind":"identity","direction":"forward","wordings":{"from":{"label":"师父",)"
      R"("basis":"stated"},"to":{"label":"徒弟\u001f"}}},"relation_key":"mentor_disciple",)"
      R"("uncertain_reason":null})");
  EXPECT_EQ(parse_observation_payload(text), p);
}

TEST(EvidenceReview, EmptyReviewIsNullAndEveryFormWritesBack) {
  // Leaves out whatever the reader can fill in: one entityId, the current affinity, wording sides
  // and affinityBasis.
  const std::string conflict_in =
      R"({"actors":[{"name":"甲","entityId":1},{"name":"乙"}],"current":{"wordings":{}},)"
      R"("proposed":{"affinity":null,"wordings":{"to":{"label":"对手","basis":"inferred"}}}})";
  // The same conflict with those gaps spelled out. Missing ids and affinities become null and a
  // missing wording side becomes an empty label, but a basis is written only where one was given.
  const std::string conflict_out =
      R"({"actors":[{"name":"甲","entityId":1},{"name":"乙","entityId":null}],)"
      R"("current":{"affinity":null,"wordings":{"from":{"label":""},"to":{"label":""}}},)"
      R"("proposed":{"affinity":null,"wordings":{"from":{"label":""},"to":{"label":"对手",)"
      R"("basis":"inferred"}}},"affinityBasis":null})";
  // "NULL" here means that no JSON is written at all, not a JSON null. The member ignored is
  // required, even when adopted is given. On writing, correction is always present, if only as
  // null, while adopted, auto_written and kept_conflict appear only when they say something. A
  // kept conflict needs wordings on both sides and refuses a third actor.
  const Case cases[] = {
      {R"({"ignored":false})", "NULL"},
      {R"({"ignored":false,"correction":null,"adopted":false,"kept_conflict":null})", "NULL"},
      {R"({"ignored":true})", R"({"ignored":true,"correction":null})"},
      {R"({"adopted":true,"correction":)" + std::string(kChange) + R"(,"ignored":false})",
       R"({"ignored":false,"correction":)" + std::string(kChange) + R"(,"adopted":true})"},
      {R"({"ignored":false,"auto_written":true,"kept_conflict":)" + conflict_in + "}",
       R"({"ignored":false,"correction":null,"auto_written":true,"kept_conflict":)" + conflict_out +
           "}"},
      {R"({"adopted":true})", "", "missing field `ignored`"},
      {"{}", "", "missing field `ignored`"},
      {R"({"ignored":false,"kept_conflict":{"actors":[{"name":"甲"},{"name":"乙"}],)"
       R"("current":{"affinity":"close"},"proposed":{"wordings":{}}}})",
       "", "missing field `wordings`"},
      {R"({"ignored":false,"kept_conflict":{"actors":[{"name":"甲"},{"name":"乙"},{"name":"丙"}],)"
       R"("current":{"wordings":{}},"proposed":{"wordings":{}}}})",
       ""},
      {R"({"ignored":false,"kept_conflict":{"actors":[{"name":"甲"},{"name":"乙"}],)"
       R"("current":{"wordings":{}},"proposed":{"wordings":{}},"affinityBasis":"said"}})",
       ""},
      {R"({"ignored":true,"ignored":true})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto review = parse_observation_review(c.text);
    if (c.written.empty()) {
      ASSERT_FALSE(review.has_value());
      EXPECT_NE(review.error().find(c.problem), std::string::npos) << review.error();
      continue;
    }
    ASSERT_TRUE(review.has_value()) << review.error();
    const auto written = observation_review_json(*review);
    EXPECT_EQ(written.value_or("NULL"), c.written);
    // The emptiness check and the writer have to agree, or a review that says nothing would be
    // stored as text instead of leaving the column NULL.
    EXPECT_EQ(is_empty_review(*review), !written.has_value());
    // An empty review has no text to read back.
    if (written) {
      EXPECT_EQ(parse_observation_review(*written), review);
    }
  }
}

// What the stored text gives to SQL's own JSON functions on a real row.
class StoredEvidence : public testing::FixtureBook {};

// Two rows go through the real table. SQL's JSON functions then look at the stored text, and the
// parsers read it back into equal values.
TEST_F(StoredEvidence, RevelationIsAnObjectOrAbsentInTheStoredRow) {
  Payload with;
  with.change = {
      {"甲", 1}, {"乙", {}}, "假意", RelationKind::Interaction, RelationDirection::Forward, {}};
  with.revelation = RelationRevelation{RevelationKind::Impersonated, "那天", {}};
  Payload without = with;
  without.revelation.reset();
  Review ignored;
  ignored.ignored = true;
  // The pairing is crosswise: the first row has a revelation and no decision, the second a
  // decision and no revelation. Each column is thus seen both filled and absent.
  for (const auto& [payload, review] : {std::pair{with, Review{}}, std::pair{without, ignored}}) {
    // The chapter id is looked up in the fixture's own chapters, so the test does not depend on a
    // particular number.
    auto st = conn.prepare(
        "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, quote, payload,"
        " decision) VALUES ((SELECT MIN(id) FROM chapters), 'h', 0, '甲', ?1, ?2)");
    ASSERT_TRUE(st.has_value());
    // An empty review gives no text, and the column must then hold SQL NULL; the query below asks
    // for that with IS NULL.
    st->bind(1, observation_payload_json(payload)).bind(2, observation_review_json(review));
    ASSERT_TRUE(st->run().has_value());
  }
  // json_type gives SQL NULL for a path that does not exist, but the text 'null' for a member
  // stored as null. The nullopt expected for the second row therefore proves that revelation was
  // left out, not written as null. Ordering by id keeps the rows in the order they were inserted,
  // which the indexes below rely on.
  auto rows = db::query_all(
      conn,
      "SELECT json_type(payload, '$.revelation'), decision IS NULL, payload, decision"
      " FROM relation_observations ORDER BY id",
      [](const db::Statement& r) {
        return std::tuple{r.optional_text(0), r.int64(1) == 1, r.text(2), r.optional_text(3)};
      });
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(std::get<0>((*rows)[0]), "object");
  EXPECT_TRUE(std::get<1>((*rows)[0]));
  EXPECT_EQ(std::get<0>((*rows)[1]), std::nullopt);
  EXPECT_FALSE(std::get<1>((*rows)[1]));
  EXPECT_EQ(parse_observation_payload(std::get<2>((*rows)[0])), with);
  EXPECT_EQ(parse_observation_review(*std::get<3>((*rows)[1])), ignored);
}

}  // namespace
}  // namespace quillstead::relations::evidence_records_test

namespace quillstead::relations::evidence_records_test {
namespace {

// The result has two layers: the outer one tells whether reading succeeded, the inner one whether
// there is an affinity. A JSON null is a success that holds nothing.
TEST(EvidenceWords, OptionalAffinityNamesWhatItRefuses) {
  auto none = deserialize_optional_affinity(json::Json(nullptr));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
  auto close = deserialize_optional_affinity(json::Json("close"));
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(*close, Affinity::Close);
  // Words are matched by exact case, and the error quotes the refused word in backticks so that it
  // can be found in the stored text.
  auto word = deserialize_optional_affinity(json::Json("Close"));
  ASSERT_FALSE(word.has_value());
  EXPECT_NE(word.error().find("`Close`"), std::string::npos) << word.error();
  // A value that is no string fails as a wrong type, not as an unknown word.
  auto number = deserialize_optional_affinity(json::Json(3));
  ASSERT_FALSE(number.has_value());
  EXPECT_NE(number.error().find("invalid type"), std::string::npos) << number.error();
}

}  // namespace
}  // namespace quillstead::relations::evidence_records_test
