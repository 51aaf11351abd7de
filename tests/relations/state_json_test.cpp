/*
 * Pins the exact JSON text for evidence, pair changes and conflicts, including member order and
 * which empty values are left out or written as null. The first test builds its state from a book
 * in the database, the second fills the structs by hand to reach members the first does not have.
 * Both go through json_of, which runs one writer function on one value.
 */
#include "relations/state_json.h"

#include <gtest/gtest.h>

#include <string>

#include "relations/relation_book.h"

namespace quillstead::relations {
namespace {

using testing::change_json;
using testing::payload_json;
using testing::person_ref;
using testing::RelationBook;

template <class T, class Write>
std::string json_of(const T& value, Write write) {
  // The text is copied into a string because the writer that holds it ends with this function.
  json::TextWriter w;
  write(w, value);
  return std::string(w.text());
}

TEST(RelationStateJson, OfferedEvidenceAndItsChange) {
  RelationBook book;
  const auto lin = person_ref("林远", book.person("林远"));
  const auto su = person_ref("苏晚", book.person("苏晚"));
  // 雨夜。 takes three characters, so the seven of the quote run from 3 to 10. In the next chapter
  // 次日， also takes three, and the eight of that quote run from 3 to 11.
  book.write(0, "雨夜。林远对苏晚冷笑了一声。");
  book.write(1, "次日，林远又对苏晚冷笑。");
  const auto first = book.evidence(
      0, "林远对苏晚冷笑",
      payload_json(
          change_json(lin, su, "冷眼相对", "interaction", "mutual",
                      ",\"wordings\":{\"from\":{\"label\":\"冤家\",\"basis\":\"stated\"}}"),
          ",\"relation_key\":\"Distance\",\"overview\":\"state\",\"time_kind\":\"current\","
          "\"affinity\":\"strained\",\"contact_kind\":\"meeting\",\"suggest_adoption\":true"));
  // The correction differs from the first label by the final ！ alone. Both pieces of evidence
  // therefore land in one change, and the corrected one is no longer pending.
  book.evidence(1, "林远又对苏晚冷笑",
                payload_json(change_json(lin, su, "冷眼相对"), ",\"overview\":\"state\""),
                "{\"ignored\":false,\"correction\":" + change_json(lin, su, "冷眼相对！") + "}");
  const auto s = book.must_state();
  ASSERT_EQ(s.pending.size(), 1u);
  const std::string id = std::to_string(first);
  const std::string c1 = std::to_string(book.chapters[0]);
  const std::string c2 = std::to_string(book.chapters[1]);
  const std::string evidence =
      "{\"id\":" + id + ",\"chapterId\":" + c1 +
      ",\"quote\":\"林远对苏晚冷笑\",\"start\":3,\"end\":10,\"overview\":\"state\",\"timeKind\":"
      "\"current\",\"affinity\":\"strained\",\"contactKind\":\"meeting\",\"wordings\":{\"from\":{"
      "\"label\":\"冤家\",\"basis\":\"stated\"},\"to\":{\"label\":\"\"}},\"wordingActors\":[" +
      lin + "," + su + "]}";
  EXPECT_EQ(
      json_of(s.pending[0], write_pending_evidence),
      "{\"evidence\":" + evidence +
          ",\"from\":\"林远\",\"to\":\"苏晚\",\"label\":\"冷眼相对\",\"kind\":\"interaction\","
          "\"direction\":\"mutual\",\"reason\":\"已找到依据，待采用\",\"ignored\":false,"
          "\"adoptable\":true}");
  ASSERT_EQ(s.pairs.size(), 1u);
  ASSERT_EQ(s.pairs[0].changes.size(), 1u);
  // The change has the id, time and affinity of the first evidence but the label and source of the
  // author's correction. labelHistory keeps both steps, with the key "Distance" in lower case. The
  // second evidence shows just its place and quote, although its payload has an overview.
  EXPECT_EQ(json_of(s.pairs[0].changes[0], write_pair_change),
            "{\"id\":" + id + ",\"chapterId\":" + c1 +
                ",\"label\":\"冷眼相对！\",\"kind\":\"interaction\",\"direction\":\"mutual\","
                "\"source\":\"author\",\"evidence\":[" +
                evidence + ",{\"id\":" + std::to_string(first + 1) + ",\"chapterId\":" + c2 +
                ",\"quote\":\"林远又对苏晚冷笑\",\"start\":3,\"end\":11}],\"timeKind\":\"current\","
                "\"affinity\":\"strained\",\"labelHistory\":[{\"chapterId\":" +
                c1 +
                ",\"label\":\"冷眼相对\",\"relationKey\":\"distance\",\"source\":\"ai\"},{"
                "\"chapterId\":" +
                c2 + ",\"label\":\"冷眼相对！\",\"source\":\"author\"}]}");
}

// Unset members of the evidence, such as its range, are left out, but inside a conflict a missing
// affinity, basis or entity id is written as null. revelationKind belongs to this evidence; the
// kind inside revisedBy belongs to the later passage that revises it.
TEST(RelationStateJson, RevisedAdoptedEvidenceWithConflict) {
  RelationEvidence e;
  e.id = 7;
  e.chapter_id = 3;
  e.quote = "他说\"走\"";
  e.adopted = true;
  RelationConflict conflict;
  conflict.actors = {RelationPersonRef{"甲", 1}, RelationPersonRef{"乙", std::nullopt}};
  conflict.current.wordings.from.label = "师父";
  conflict.proposed.affinity = Affinity::Hostile;
  conflict.proposed.wordings.from.label = "仇人";
  e.conflict = conflict;
  e.revised_by = RevelationHit{9, 5, "原来是演戏", 2, 7, RevelationKind::Impersonated};
  e.revelation_kind = RevelationKind::Clarified;
  EXPECT_EQ(json_of(e, write_relation_evidence),
            "{\"id\":7,\"chapterId\":3,\"quote\":\"他说\\\"走\\\"\",\"adopted\":true,"
            "\"conflict\":{\"actors\":[{\"name\":\"甲\",\"entityId\":1},{\"name\":\"乙\","
            "\"entityId\":null}],\"current\":{\"affinity\":null,\"wordings\":{\"from\":{\"label\":"
            "\"师父\"},\"to\":{\"label\":\"\"}}},\"proposed\":{\"affinity\":\"hostile\","
            "\"wordings\":{\"from\":{\"label\":\"仇人\"},\"to\":{\"label\":\"\"}}},"
            "\"affinityBasis\":null},\"revelationKind\":\"clarified\",\"revisedBy\":{\"id\":9,"
            "\"chapterId\":5,\"quote\":\"原来是演戏\",\"start\":2,\"end\":7,\"kind\":"
            "\"impersonated\"}}");
}

}  // namespace
}  // namespace quillstead::relations
