// The move record as the page gets it and sends it back: the written form
// with its fixed keys, the array form, and the records a reader must refuse.
#include "lore/entity_move/move_records.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"

namespace quillstead::lore::move_records_test {
namespace {

using json::Json;

// Text that is not strict JSON fails the calling test here, without stopping it, and yields a
// default value. The table of bad records depends on this: each text must parse, so its refusal
// comes from read_move_undo and not from broken JSON.
Json parsed(const std::string& text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Json();
}

// One member changes type and loses its parent, the other keeps its type and gains one, so both
// parent slots are seen set and empty. Row columns left unset here, such as until_chapter, show
// how the writer gives absent values.
EntityMoveUndo sample() {
  LinkRow row;
  row.id = 30;
  row.entity_id = 1;
  row.field = "势力";
  row.target_id = 3;
  row.label = "弟子";
  row.sort = 2;
  row.from_chapter = 7;
  row.timeline_note = "入门";
  row.affinity = "close";
  Member converted{
      1,
      9,
      std::nullopt,
      "person",
      "place",
      Conversion{"旧笔记", "旧笔记\n身份：剑客", {{"身份", "剑客", 7, std::nullopt, ""}}}};
  // The order is id, parent before, parent after, type before, type after, conversion. Both
  // parents have the same type, so swapping them would still compile and turn "none to 4" into "4
  // to none".
  Member placed{2, std::nullopt, 4, "person", "person", std::nullopt};
  return {{converted, placed}, {{5, 1}}, {{row, "person", "faction"}}, std::nullopt};
}

TEST(MoveRecords, TheWrittenFormHasEveryKeyInOrderAndReadsBack) {
  auto undo = sample();
  const std::string text = json::compact_text(write_move_undo(undo));
  // The comparison is on exact text, so key order counts, and an unset mode_alternative must leave
  // no key at all. Inside the raw strings \n is a backslash and an n, the JSON escape for the real
  // line break in the sample's notes.
  EXPECT_EQ(
      text,
      R"({"members":[{"id":1,"beforeParent":9,"afterParent":null,"beforeType":"person",)"
      R"("afterType":"place","conversion":{"beforeNotes":"旧笔记","afterNotes":"旧笔记\n身份：剑客",)"
      R"("fields":[{"key":"身份","value":"剑客","fromChapter":7,"untilChapter":null,"fromTitle":""}]}},)"
      R"({"id":2,"beforeParent":null,"afterParent":4,"beforeType":"person","afterType":"person",)"
      R"("conversion":null}],"detached":[{"id":5,"parentId":1}],)"
      R"("links":[{"row":{"note":"入门","id":30,"entityId":1,"field":"势力","targetId":3,)"
      R"("label":"弟子","sort":2,"fromChapter":7,"untilChapter":null,"moved":false,)"
      R"("affinity":"close","replacesChapter":null,"fromDirad":null},)"
      R"("sourceType":"person","targetType":"faction"}]})");
  auto back = read_move_undo(parsed(text));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, undo);

  undo.mode_alternative = std::vector<Member>{undo.members[1]};
  auto with = json::compact_text(write_move_undo(undo));
  // Only the start of the added list is matched; the read back below covers the rest.
  EXPECT_NE(with.find(R"("modeAlternative":[{"id":2,)"), std::string::npos);
  EXPECT_EQ(read_move_undo(parsed(with)).value(), undo);
}

TEST(MoveRecords, ShortFormsReadTheSame) {
  // Absent parents and an absent conversion must read like the nulls in the array form, and a null
  // modeAlternative like a missing one.
  const Json object = parsed(
      R"({"members":[{"id":2,"beforeType":"person","afterType":"person"}],"detached":[],"links":[],)"
      R"("modeAlternative":null})");
  const Json arrays = parsed(R"([[[2,null,null,"person","person",null]],[],[]])");
  auto a = read_move_undo(object);
  auto b = read_move_undo(arrays);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(a->members[0].before_parent || a->members[0].conversion || a->mode_alternative);
  auto empty = read_move_undo(parsed(R"({"members":[],"detached":[],"links":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->members.empty());
  // A field's title is for the page only.
  auto titled = read_move_undo(parsed(
      R"([[[1,null,null,"person","place",["a","b",[{"key":"k","value":"v","fromTitle":"第一章"}]]]],[],[]])"));
  // The fields inside an array-form conversion may still be objects, and the title "第一章" is
  // dropped on reading. A record with a title set would therefore not compare equal after a round
  // trip, which is why the sample leaves it empty.
  ASSERT_TRUE(titled) << titled.error();
  EXPECT_EQ(titled->members[0].conversion->fields[0].from_title, "");
}

TEST(MoveRecords, BadRecordsAreRefused) {
  // The first id is one above the largest signed 64-bit value. The five-element member shows that
  // the array form needs its conversion slot even when null, while the object form may omit that
  // key.
  const char* const bad[] = {
      R"({"members":[{"id":9223372036854775808,"beforeType":"a","afterType":"a"}],"detached":[],"links":[]})",
      R"({"members":[{"id":1.5,"beforeType":"a","afterType":"a"}],"detached":[],"links":[]})",
      R"({"members":[{"beforeType":"a","afterType":"a"}],"detached":[],"links":[]})",
      R"({"members":[{"id":1,"afterType":"a"}],"detached":[],"links":[]})",
      R"({"members":[],"detached":[]})",
      R"({"members":[],"detached":[],"links":[],"extra":1})",
      R"({"members":[{"id":1,"beforeType":"a","afterType":"a","owner":2}],"detached":[],"links":[]})",
      R"([[],[]])",
      R"([[],[],[],null,null])",
      R"([[[1,null,null,"a","a"]],[],[]])",
      R"({"members":[],"detached":[[1]],"links":[]})",
      R"({"members":[],"detached":[{"id":1,"parentId":null}],"links":[]})",
      R"({"members":[],"detached":[],"links":[{"row":{"id":1},"sourceType":"a","targetType":"b"}]})",
      R"({"members":[{"id":1,"beforeType":"a","afterType":"b","conversion":{"beforeNotes":"","afterNotes":""}}],"detached":[],"links":[]})",
      R"("members")",
  };
  for (const char* text : bad) EXPECT_FALSE(read_move_undo(parsed(text)).has_value()) << text;
}

}  // namespace
}  // namespace quillstead::lore::move_records_test
