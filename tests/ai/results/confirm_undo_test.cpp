// Taking a confirmation back on a real book file: relation edits that the
// confirmation folded into links come back, rows the author has changed
// since stay as the author left them, and a new card the author has built
// on is not removed. Every refusal leaves the book exactly as it was.
#include "ai/results/confirm_undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/results/confirm_apply.h"
#include "ai/results/confirm_rows.h"
#include "ai/results/relation_changes.h"
#include "json/parse.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::ai::results {
namespace {

using testing::exec_ok;
using testing::rows_of;

// Each test starts from the same small book, confirms something through confirm(), perhaps edits
// rows as the author would, and then takes the confirmation back. book() gives the snapshots by
// which a complete undo or an untouched book is proved.
class UndoBook : public testing::FixtureBook {
 protected:
  // The ids matter to the tests. Cards 1 to 3 are taken, so a newly confirmed card gets id 4,
  // which several expectations name outright. Candidate 20 carries a name no card has and is
  // confirmed as a new card; candidate 22 is merged into card 1.
  void SetUp() override {
    exec_ok(conn,
            "INSERT INTO chapters(id,draft_id,title,sort,content) VALUES "
            "(10,1,'第一章',10,'林墨入青云门。'),(11,1,'第二章',11,'苏晚拜师。')");
    exec_ok(conn,
            "INSERT INTO entities(id,type,name) VALUES (1,'person','林墨'),(2,'faction','青云门'),"
            "(3,'person','王长老')");
    exec_ok(conn,
            "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES "
            "(1,1,'身份','外门',0),(2,1,'性格','孤僻',1)");
    exec_ok(
        conn,
        "INSERT INTO ai_candidates(id,type,name) VALUES (20,'person','苏晚'),(22,'person','林默')");
    exec_ok(conn,
            "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES "
            "(20,11,'{}'),(22,10,'{}')");
  }

  // Runs the confirmation and returns its undo record. The function returns a value, so it cannot
  // use ASSERT macros; each step records its failure with EXPECT and falls back to an empty value,
  // which lets the test end with a message instead of a crash. The trip through JSON means that
  // anything the written form loses also shows up as a failed undo.
  ConfirmUndo confirm(const std::string& text) {
    auto value = json::parse_strict(text);
    EXPECT_TRUE(value) << text;
    auto read = parse_confirm_input(value ? *value : json::Json());
    EXPECT_TRUE(read) << (read ? "" : read.error());
    auto done = apply_confirmation(conn, read ? *read : ConfirmInput{});
    EXPECT_TRUE(done) << (done ? "" : done.error().debug());
    if (!done) return {};
    // Back through the record's JSON, as the page sends it.
    auto undo = parse_confirm_undo(json::Json::parse(confirm_undo_json(done->undo).dump()));
    EXPECT_TRUE(undo) << (undo ? "" : undo.error());
    return undo ? *undo : ConfirmUndo{};
  }

  // Each query's text goes in front of its rows, so a row cannot be mistaken for one of another
  // table when two snapshots are compared. Whole rows are selected, ids included, so a row
  // restored under a new id counts as a difference. Of the candidates only id and status are
  // compared.
  std::vector<std::string> book() {
    std::vector<std::string> all;
    for (const char* q :
         {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_aliases ORDER BY 1,2",
          "SELECT * FROM entity_fields ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
          "SELECT * FROM relation_edits ORDER BY id", "SELECT id,status FROM ai_candidates"}) {
      auto rows = rows_of(conn, q);
      all.push_back(q);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  }

  // The snapshot is taken right before the attempt, so it includes the author's edit that causes
  // the refusal, and the attempt must not change even that. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  void refused_with(const ConfirmUndo& undo, std::string_view text) {
    const auto during = book();
    auto refused = undo_confirmation(conn, undo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), text);
    EXPECT_EQ(book(), during);
  }
};

// There is no entityId here, so accepting the candidate makes a new card. The requests that name
// an entityId merge the candidate into that card instead.
constexpr const char* kNewPerson =
    R"({"accept":[{"candidateId":20,"type":"person","name":"苏晚"}]})";

// The edit is stored with entityId null for 苏晚. Once the confirmation has created card 4 under
// that name, the edit can be resolved: its row disappears and a link from card 1 to card 4 takes
// its place. The undo has to reverse both, and remove the card as well.
TEST_F(UndoBook, RelationEditsFoldedByTheConfirmationComeBack) {
  // The author's relation edit names 苏晚 before any card has that name; the
  // new card lets the alignment fold it into links.
  exec_ok(conn,
          "INSERT INTO relation_edits(id,actors,chapter_id,label,affinity) VALUES (7,"
          "'[{\"name\":\"苏晚\",\"entityId\":null},{\"name\":\"林墨\",\"entityId\":1}]',"
          "11,'师兄','friendly')");
  const auto before = book();
  auto undo = confirm(kNewPerson);
  ASSERT_EQ(undo.relation_edits.size(), 1u);
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM relation_edits"), (std::vector<std::string>{"0"}));
  ASSERT_EQ(rows_of(conn,
                    "SELECT entity_id,target_id,label,from_chapter,affinity FROM "
                    "entity_links WHERE field='关系'"),
            (std::vector<std::string>{"1|4|师兄|11|friendly"}));
  // The record names the actors in the link's direction, 林墨 before 苏晚, although the edit listed
  // them the other way round, and 苏晚 now has the id of the new card. Writing the record and
  // reading it again must give an equal one.
  auto record = read_relation_change(undo.relation_edits[0]);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->actors[0], (RelationActor{"林墨", 1}));
  EXPECT_EQ(record->actors[1], (RelationActor{"苏晚", 4}));
  EXPECT_EQ(read_relation_change(json::Json::parse(write_relation_change(*record).dump())),
            *record);

  // A link the author relabelled since is not the one the confirmation left.
  exec_ok(conn, "UPDATE entity_links SET label='师妹' WHERE field='关系'");
  // One changed label refuses the whole undo, not just this relation. The next statement puts the
  // old label back, and the same record is then accepted, so a refusal does not use it up.
  refused_with(undo, kRelationChangedText);
  exec_ok(conn, "UPDATE entity_links SET label='师兄' WHERE field='关系'");

  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(book(), before);
}

// The link already exists with its own label and note and with no affinity given. The confirmation
// changes that row in place, as the unchanged id 5 shows, so deleting it on undo would lose the
// author's link. The final comparison covers every column of the link, and also the return of edit
// 8 and the removal of the alias.
TEST_F(UndoBook, ALinkTheAlignmentUpdatedGetsItsEarlierColumnsBack) {
  // 王老 names 王长老 only once the merge gives the card that alias; the
  // edit then moves the pair's existing link to close.
  exec_ok(conn,
          "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,timeline_note) "
          "VALUES (5,1,'关系',3,'师父',0,'初见')");
  exec_ok(conn,
          "INSERT INTO relation_edits(id,actors,chapter_id,label,affinity) VALUES (8,"
          "'[{\"name\":\"林墨\",\"entityId\":1},{\"name\":\"王老\",\"entityId\":null}]',"
          "NULL,'恩师','close')");
  exec_ok(conn, "INSERT INTO ai_candidates(id,type,name) VALUES (23,'person','王老')");
  exec_ok(conn,
          "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES (23,11,'{}')");
  const auto before = book();
  auto undo = confirm(R"({"accept":[{"candidateId":23,"entityId":3,"type":"","name":"王老"}]})");
  ASSERT_EQ(undo.relation_edits.size(), 1u);
  ASSERT_EQ(rows_of(conn, "SELECT id,affinity FROM entity_links"),
            (std::vector<std::string>{"5|close"}));
  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(book(), before);
}

// One bad element rejects the whole record while it is parsed, before any book is touched. The
// cases are an element with no actors, a malformed "before" entry, an actor whose name is a
// number, and a bare number as the row stored under "written".
TEST_F(UndoBook, AnElementThatIsNoRelationRecordMakesTheRecordInvalid) {
  for (
      const char* bad :
      {R"({"entityIds":[],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[]}]})",
       R"({"entityIds":[],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[{"name":"a"},{"name":"b"}],"before":[{"links":[]}],"after":[]}]})",
       R"({"entityIds":[],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[{"name":1},{"name":"b"}],"before":[],"after":[]}]})",
       R"({"entityIds":[],"aliases":[],"candidateIds":[],"written":{"field:1":3}})"}) {
    EXPECT_FALSE(parse_confirm_undo(json::Json::parse(bad))) << bad;
  }
}

// Undo works row by row here: a row that still matches what the confirmation wrote is taken back,
// a row that differs is left alone, and neither stops the other. This differs from a new card with
// later edits, where the whole undo is refused.
TEST_F(UndoBook, RowsTheAuthorChangedSinceAreKept) {
  auto undo = confirm(R"({"accept":[{"candidateId":22,"entityId":1,"type":"","name":"林默",
      "fields":[{"key":"年龄","value":"十八"},{"key":"外貌","value":"清瘦"}],
      "links":[{"field":"势力","name":"青云门"}],"replace":[{"key":"身份","value":"内门"}]}]})");
  // Only the two added fields are listed. The replaced 身份 keeps its row with id 1, so it is not
  // among the new ids.
  ASSERT_EQ(undo.field_ids.size(), 2u);
  ASSERT_EQ(undo.link_ids.size(), 1u);
  // The ids follow the order of the request's fields: the first belongs to 年龄, and the second,
  // held in sect, to 外貌.
  const auto age = undo.field_ids[0];
  const auto sect = undo.field_ids[1];
  // The author rewrites the age the AI gave and the overwritten 身份, and
  // replaces the 外貌 row by one of her own that takes the freed id.
  exec_ok(conn, "UPDATE entity_fields SET value='二十' WHERE id=" + std::to_string(age));
  exec_ok(conn, "UPDATE entity_fields SET value='长老' WHERE id=1");
  exec_ok(conn, "DELETE FROM entity_fields WHERE id=" + std::to_string(sect));
  exec_ok(conn, "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'称号','剑子',9)");
  // Makes sure that the author's 称号 row really got the id of the deleted 外貌 row. Without that the
  // test would not show that a matching id alone is no reason to delete a row.
  ASSERT_EQ(rows_of(conn, "SELECT max(id) FROM entity_fields"),
            (std::vector<std::string>{std::to_string(sect)}));

  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  // All three rows the author wrote survive: the overwritten 身份 stays 长老 and does not go back to
  // 外门, the rewritten age stays, and 称号 stays although its id is in the record. The link and the
  // alias were not touched since, so the checks below expect them gone.
  EXPECT_EQ(rows_of(conn, "SELECT key,value FROM entity_fields WHERE entity_id=1 ORDER BY id"),
            (std::vector<std::string>{"身份|长老", "性格|孤僻", "年龄|二十", "称号|剑子"}));
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM entity_links"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM entity_aliases"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows_of(conn, "SELECT status FROM ai_candidates WHERE id=22"),
            (std::vector<std::string>{"pending"}));
}

// The card's own 身份 field came from the confirmation and does not stand in the way. What refuses
// the undo is something added later: a note, a field, an alias or a link.
TEST_F(UndoBook, ANewCardTheAuthorHasBuiltOnStays) {
  const auto before = book();
  auto undo = confirm(
      R"({"accept":[{"candidateId":20,"type":"person","name":"苏晚","fields":[{"key":"身份","value":"弟子"}]}]})");
  ASSERT_EQ(undo.entity_ids, (std::vector<std::int64_t>{4}));
  struct Case {
    const char* edit;
    const char* back;
  };
  // Each edit is reverted before the next, so every refusal has a single cause. The reverts must
  // restore the rows exactly, since the undo after the loop uses the same record and has to
  // succeed.
  for (const auto& c : {
           Case{"UPDATE entities SET notes='她后来成了掌门' WHERE id=4",
                "UPDATE entities SET notes='' WHERE id=4"},
           Case{
               "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES (50,4,'性格','冷',5)",
               "DELETE FROM entity_fields WHERE id=50"},
           Case{"INSERT INTO entity_aliases(entity_id,alias) VALUES (4,'晚晚')",
                "DELETE FROM entity_aliases WHERE alias='晚晚'"},
           Case{"INSERT INTO entity_links(id,entity_id,field,target_id,sort) VALUES "
                "(60,4,'势力',2,0)",
                "DELETE FROM entity_links WHERE id=60"},
       }) {
    exec_ok(conn, c.edit);
    refused_with(undo, kCardEditedText);
    exec_ok(conn, c.back);
  }
  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(book(), before);
}

// With "written" emptied there is nothing to compare the rows with, so the listed ids decide
// alone. The age is deleted although the author changed it to 二十, where the full record would have
// kept it.
TEST_F(UndoBook, ARecordWithoutRowsIsTakenBackByIdAlone) {
  auto undo = confirm(R"({"accept":[{"candidateId":22,"entityId":1,"type":"","name":"林默",
      "fields":[{"key":"年龄","value":"十八"}]}]})");
  undo.written = json::Json::object();
  exec_ok(conn, "UPDATE entity_fields SET value='二十' WHERE key='年龄'");
  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM entity_fields WHERE key='年龄'"),
            (std::vector<std::string>{"0"}));
}

}  // namespace
}  // namespace quillstead::ai::results
