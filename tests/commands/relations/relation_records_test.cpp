// The relation edit records as the page sends them: what reads, what is
// refused and why, and the exact bytes a link row is written back as.
#include "commands/relations/relation_records.h"

#include <gtest/gtest.h>

#include <string>

#include "json/value.h"

namespace quillstead::commands::continuity {
namespace {

using json::Json;

Json parse(const std::string& text) { return Json::parse(text); }

// One JSON input that must be refused, with the part of the message that has to point at the
// fault.
struct Refusal {
  std::string text;
  std::string names;  // what the message must name
};

TEST(AffinityChangeReading, RefusesWithTheMemberWordOrLengthAtFault) {
  // Left without its closing brace, so that a case can add members and close it: edit +
  // ,"links":null}} gives a full frame change.
  const std::string edit = R"({"chapterId":3,"label":"师徒")";
  // Names are matched with their case, so Frame and Friendly are unknown. Whole numbers must be
  // written as integers: 3.0 and "3" are refused, and 9223372036854775808 is one more than a
  // signed 64-bit value can hold. Null is no substitute for a note, a links list or a moved flag.
  // Arrays that are too short are reported by their length.
  const Refusal cases[] = {
      {R"({"kind":"plan","before":"close"})", "`id`"},
      {R"({"kind":"note"})", "`row`"},
      {R"({"kind":"Frame"})",
       "`Frame`, expected one of `planEntry`, `frame`, `note`, `plan`, `keyframe`"},
      {R"({"chapterId":3,"before":null,"after":null})", "`kind`"},
      {R"({"kind":"planEntry","after":{"ordinal":2,"label":"和好","note":null}})", "null"},
      {R"({"kind":"planEntry","after":{"label":"和好"}})", "`ordinal`"},
      {R"({"kind":"frame","after":)" + edit + R"(,"links":null}})", "null"},
      {R"({"kind":"frame","after":{"chapterId":3}})", "`label`"},
      {R"({"kind":"frame","after":)" + edit + R"(,"affinity":"Friendly"}})",
       "`Friendly`, expected one of `hostile`, `strained`, `neutral`, `friendly`, `close`"},
      {R"({"kind":"frame","after":)" + edit + R"(,"affinity":{"close":null,"friendly":null}}})",
       "single member"},
      {R"({"kind":"frame","after":)" + edit + R"(,"basis":"guessed"}})",
       "`guessed`, expected `stated` or `inferred`"},
      {R"({"kind":"frame","chapterId":3.0})", "floating"},
      {R"({"kind":"frame","chapterId":"3"})", "string"},
      {R"({"kind":"frame","chapterId":9223372036854775808})", "9223372036854775808"},
      {R"({"kind":"frame","after":)" + edit +
           R"(,"links":[{"id":1,"entityId":2,"field":"关系","targetId":3,"label":"","sort":0,"moved":null}]}})",
       "null"},
      {R"({"kind":"frame","after":)" + edit + R"(,"links":[{"id":1,"entityId":2}]}})", "`field`"},
      {R"({"kind":"note","row":{"entityId":1,"key":"关系","value":"师父"}})", "`sort`"},
      {R"(["plan",4,null])", "3"},
      {R"({"kind":"frame","after":[3,"师徒"]})", "2"},
      {R"(7)", "AffinityChange"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_affinity_change(parse(c.text));
    ASSERT_FALSE(read.has_value());
    // Searches for the named part only, so the rest of the message may be reworded.
    EXPECT_NE(read.error().find(c.names), std::string::npos) << read.error();
  }
}

TEST(AffinityChangeReading, DefaultsAbsentMembersAndSkipsUnknownOnes) {
  // creatingLane isn't a member of the record and is passed over, and a planEntry needs nothing
  // besides its kind.
  auto entry = read_affinity_change(parse(R"({"kind":"planEntry","creatingLane":true})"));
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(entry->kind, AffinityChangeKind::PlanEntry);
  EXPECT_FALSE(entry->id || entry->plan_before || entry->plan_after);

  auto plan = read_affinity_change(parse(R"({"kind":"planEntry","id":4,"after":)"
                                         R"({"ordinal":9,"label":"决裂","affinity":null}})"));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->id, 4);
  // An absent note becomes empty text and a null affinity becomes none. A null note, by contrast,
  // is refused in the test above.
  EXPECT_EQ(plan->plan_after, (PlanPoint{9, "决裂", "", std::nullopt}));

  // An enum may come as a plain word or as an object with one member whose value is null:
  // {"friendly":null} reads like "friendly". The link leaves out most of its optional members.
  auto frame = read_affinity_change(
      parse(R"({"kind":"frame","chapterId":3,"after":{"chapterId":3,"label":"师徒",)"
            R"("affinity":{"friendly":null},"basis":null,"links":[{"id":1,"entityId":2,)"
            R"("field":"关系","targetId":5,"label":"师父","relationBasis":{"inferred":null},)"
            R"("sort":0}]}})"));
  ASSERT_TRUE(frame.has_value()) << frame.error();
  ASSERT_TRUE(frame->edit_after);
  EXPECT_EQ(frame->edit_after->affinity, Affinity::Friendly);
  EXPECT_FALSE(frame->edit_after->basis);
  ASSERT_EQ(frame->edit_after->links.size(), 1u);
  const auto& link = frame->edit_after->links[0];
  EXPECT_FALSE(link.moved);
  EXPECT_EQ(link.relation_basis, RelationBasis::Inferred);
  EXPECT_FALSE(link.note || link.color || link.from_chapter || link.affinity);

  // The array forms carry the same record.
  auto same =
      read_affinity_change(parse(R"(["frame",3,null,[3,"师徒",{"friendly":null},)"
                                 R"(null,[[null,null,1,2,"关系",5,"师父","inferred",0]]]])"));
  // In array form the kind comes first and the members follow by position, with null for those
  // left out. A link starts with note and colour, then its id, and may stop after sort, so the
  // order of the fields is part of the format.
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_TRUE(author_edits_equal(*same->edit_after, *frame->edit_after));

  auto note = read_affinity_change(parse(
      R"({"kind":"note","row":[1,"关系","师父",null,null,null,2,false,"#6489cc"],"after":"close"})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  ASSERT_TRUE(note->row);
  // The seventh entry of the row array, after three nulls for the members without a value.
  EXPECT_EQ(note->row->sort, 2);
  EXPECT_EQ(note->affinity_after, Affinity::Close);
}

TEST(RelationActorsReading, TakesExactlyTwoNamedPeople) {
  // The two people may use different forms, one an object and one an array, and a card id may be
  // null.
  auto two = read_relation_actors_arg(parse(R"([{"name":"林远","entityId":3},["苏晚",null]])"));
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_EQ((*two)[0], (RelationPersonRef{"林远", 3}));
  EXPECT_EQ((*two)[1], (RelationPersonRef{"苏晚", std::nullopt}));
  // One person, three people, and a second person with an id but no name: a card id doesn't
  // replace the name.
  for (const char* bad : {R"([{"name":"林远"}])", R"([{"name":"a"},{"name":"b"},{"name":"c"}])",
                          R"([{"name":"林远"},{"entityId":5}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_relation_actors_arg(parse(bad)).has_value());
  }
}

TEST(LinkRowWriting, LeavesOutOnlyNoteColourAndBasisAndReadsBack) {
  LinkRow bare;
  bare.id = 7;
  bare.entity_id = 2;
  bare.field = "关系";
  bare.target_id = 5;
  // The quote mark makes the label need escaping, so the exact text below covers that too.
  bare.label = "师\"父";
  // Starts from bare and sets every optional field, so together the two rows show each field both
  // empty and filled.
  LinkRow full = bare;
  full.note = "旁注";
  full.color = "#6489cc";
  full.relation_basis = RelationBasis::Stated;
  full.sort = 3;
  full.from_chapter = 11;
  full.until_chapter = 12;
  full.moved = true;
  full.affinity = Affinity::Strained;
  full.replaces_chapter = 10;
  full.from_dirad = 4;
  json::TextWriter w;
  w.begin_object();
  // Writes the name "links" along with the array, so it has to be called inside an open object.
  relations::write_links_field(w, {bare, full});
  w.end_object();
  const std::string text(w.text());
  // Compared as text because the order of members counts: note and colour come before the id. When
  // empty, only note, colour and basis are left out; the other optional fields are written as
  // null, and sort and moved as 0 and false.
  EXPECT_EQ(text,
            R"({"links":[{"id":7,"entityId":2,"field":"关系","targetId":5,"label":"师\"父",)"
            R"("sort":0,"fromChapter":null,"untilChapter":null,"moved":false,"affinity":null,)"
            R"("replacesChapter":null,"fromDirad":null},{"note":"旁注","color":"#6489cc","id":7,)"
            R"("entityId":2,"field":"关系","targetId":5,"label":"师\"父","relationBasis":"stated",)"
            R"("sort":3,"fromChapter":11,"untilChapter":12,"moved":true,"affinity":"strained",)"
            R"("replacesChapter":10,"fromDirad":4}]})");
  auto back = read_link_rows(parse(text)["links"]);
  ASSERT_TRUE(back.has_value()) << back.error();
  // The reader takes both forms of emptiness, a missing member and a null, and returns the rows
  // that were written.
  EXPECT_EQ(*back, (std::vector<LinkRow>{bare, full}));
}

}  // namespace
}  // namespace quillstead::commands::continuity
