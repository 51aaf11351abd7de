// Taking a confirmation back on a real book file: relation edits that the
// confirmation folded into links come back, and a record that names rows it
// does not show, or rows changed since, is refused whole, as is a new card
// the author has built on. Every refusal leaves the book exactly as it was.
#include "results/confirm_undo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "results/confirm_apply.h"
#include "results/confirm_rows.h"
#include "results/relation_changes.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::ai::results {
namespace {

using testing::exec_ok;
using testing::rows_of;

// Tests take a snapshot with book(), confirm, undo and compare snapshots. They lean on the seeded
// ids: cards end at 3, so the first card a confirmation creates is 4 unless a test adds more.
class UndoBook : public testing::FixtureBook {
 protected:
  void SetUp() override { seed(); }

  // Kept apart from SetUp because the test of forged records seeds a fresh book for each case.
  void seed() {
    exec_ok(conn,
            "INSERT INTO chapters(id,draft_id,title,sort,content) VALUES "
            "(10,1,'第一章',10,'林墨入青云门。'),(11,1,'第二章',11,'苏晚拜师。')");
    exec_ok(conn,
            "INSERT INTO entities(id,type,name) VALUES (1,'person','林墨'),(2,'faction','青云门'),"
            "(3,'person','王长老')");
    exec_ok(conn,
            "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES "
            "(1,1,'身份','外门',0),(2,1,'性格','孤僻',1)");
    // Two candidates let one confirmation create a card from 20 and merge 22 into card 1.
    exec_ok(
        conn,
        "INSERT INTO ai_candidates(id,type,name) VALUES (20,'person','苏晚'),(22,'person','林默')");
    exec_ok(conn,
            "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES "
            "(20,11,'{}'),(22,10,'{}')");
  }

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

  // Two books count as equal when these queries give the same rows, ids included. A table that
  // confirming or undoing comes to change needs its query here, or the comparisons will not notice
  // it.
  std::vector<std::string> book() {
    return testing::dump_tables(
        conn, {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_aliases ORDER BY 1,2",
               "SELECT * FROM entity_fields ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
               "SELECT * FROM relation_edits ORDER BY id", "SELECT id,status FROM ai_candidates",
               "SELECT id,entity_id,candidate_id,status FROM ai_changes ORDER BY id"});
  }

  // The snapshot is taken inside, so edits the caller made just before belong to the state that
  // must survive. A failed ASSERT leaves this helper, not the test that called it.
  void refused_with(const ConfirmUndo& undo, std::string_view text) {
    const auto during = book();
    auto refused = undo_confirmation(conn, undo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), text);
    EXPECT_EQ(book(), during);
  }
};

constexpr const char* kNewPerson =
    R"({"accept":[{"candidateId":20,"type":"person","name":"苏晚"}]})";

TEST_F(UndoBook, RelationEditsFoldedByTheConfirmationComeBack) {
  // The author's relation edit names 苏晚 before any card has that name; the
  // new card lets the alignment fold it into links.
  exec_ok(conn,
          "INSERT INTO relation_edits(id,actors,chapter_id,label,affinity) VALUES (7,"
          "'[{\"name\":\"苏晚\",\"entityId\":null},{\"name\":\"林墨\",\"entityId\":1}]',"
          "11,'师兄','friendly')");
  // Taken after the relation edit went in, so the last comparison requires row 7 to return with
  // its id and columns, and the link made from it to be gone.
  const auto before = book();
  auto undo = confirm(kNewPerson);
  ASSERT_EQ(undo.relation_edits.size(), 1u);
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM relation_edits"), (std::vector<std::string>{"0"}));
  // The link runs from card 1 to the new card 4, although the edit listed 苏晚 first. Chapter, label
  // and affinity carry over from the edit.
  ASSERT_EQ(rows_of(conn,
                    "SELECT entity_id,target_id,label,from_chapter,affinity FROM "
                    "entity_links WHERE field='关系'"),
            (std::vector<std::string>{"1|4|师兄|11|friendly"}));
  // The record holds the actors as they stood after the fold: 林墨 comes first, and 苏晚 has id 4
  // where the edit had null.
  auto record = read_relation_change(undo.relation_edits[0]);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->actors[0], (RelationActor{"林墨", 1}));
  EXPECT_EQ(record->actors[1], (RelationActor{"苏晚", 4}));
  EXPECT_EQ(read_relation_change(json::Json::parse(write_relation_change(*record).dump())),
            *record);

  // A link the author relabelled since is not the one the confirmation left.
  exec_ok(conn, "UPDATE entity_links SET label='师妹' WHERE field='关系'");
  refused_with(undo, kRelationChangedText);
  // Setting the old label again is enough for the undo below to pass, so the check compares what
  // the link holds now and not whether it was touched.
  exec_ok(conn, "UPDATE entity_links SET label='师兄' WHERE field='关系'");

  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(book(), before);
}

TEST_F(UndoBook, ALinkTheAlignmentUpdatedGetsItsEarlierColumnsBack) {
  // 王老 names 王长老 only once the merge gives the card that alias; the
  // edit then moves the pair's existing link to close.
  exec_ok(conn,
          "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,timeline_note) "
          "VALUES (5,1,'关系',3,'师父',0,'初见')");
  // The edit names 王老 without an id, and no card answers to that name yet, so it waits until the
  // merge into card 3.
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
  // Id 5 shows that the link was changed in place and not replaced by a new row. The undo
  // therefore has to write earlier columns back; deleting the link would lose the author's 初见
  // note.
  ASSERT_EQ(rows_of(conn, "SELECT id,affinity FROM entity_links"),
            (std::vector<std::string>{"5|close"}));
  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(book(), before);
}

TEST_F(UndoBook, AnElementThatIsNoRelationRecordMakesTheRecordInvalid) {
  // Well-formed JSON with the wrong shape inside: a relation record without `before`, a `before`
  // entry with nothing but links, an actor whose name is a number, and a written row given as a
  // number. They must fail on reading, before an undo could start on the book.
  for (
      const char* bad :
      {R"({"entityIds":[],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[]}]})",
       R"({"entityIds":[],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[{"name":"a"},{"name":"b"}],"before":[{"links":[]}],"after":[]}]})",
       R"({"entityIds":[],"aliases":[],"candidateIds":[],"relationEdits":[{"actors":[{"name":1},{"name":"b"}],"before":[],"after":[]}]})",
       R"({"entityIds":[],"aliases":[],"candidateIds":[],"written":{"field:1":3}})"}) {
    EXPECT_FALSE(parse_confirm_undo(json::Json::parse(bad))) << bad;
  }
}

TEST_F(UndoBook, ANewCardTheAuthorHasBuiltOnStays) {
  const auto before = book();
  auto undo = confirm(
      R"({"accept":[{"candidateId":20,"type":"person","name":"苏晚","fields":[{"key":"身份","value":"弟子"}]}]})");
  // The edits below have this id written into their SQL.
  ASSERT_EQ(undo.entity_ids, (std::vector<std::int64_t>{4}));
  struct Case {
    const char* edit;
    const char* back;
  };
  // One edit for each way to build on the card: its own notes, a further field, an alias and a
  // link. The last three add rows the record does not list, so checking the listed rows alone
  // would miss them.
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
    // Each edit is taken back before the next, so a refusal belongs to one edit. If something were
    // left behind, the later refusals would still pass, but the final undo would fail.
    exec_ok(conn, c.back);
  }
  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(book(), before);
}

TEST_F(UndoBook, AValueReplacedTwiceGetsItsFirstValueBack) {
  exec_ok(conn, "INSERT INTO ai_candidates(id,type,name) VALUES (23,'person','墨哥')");
  exec_ok(conn,
          "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES (23,11,'{}')");
  const auto before = book();
  // Both candidates merge into card 1 and replace the same field, which goes from 外门 to 内门 and
  // then to 长老.
  auto undo = confirm(R"({"accept":[
      {"candidateId":22,"entityId":1,"type":"","name":"林默","replace":[{"key":"身份","value":"内门"}]},
      {"candidateId":23,"entityId":1,"type":"","name":"墨哥","replace":[{"key":"身份","value":"长老"}]}]})");
  // The second entry's old value is what the first replacement wrote. Restoring in list order
  // would end on 内门; the field has to go from 长老 back to 内门 and then to 外门, newest entry first, or
  // take the first old value directly.
  ASSERT_EQ(undo.replaced, (std::vector<ReplacedField>{{1, "外门"}, {1, "内门"}}));
  auto undone = undo_confirmation(conn, undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(book(), before);
}

// Rows of the author's own, and rows an earlier confirmation left, that a
// record must not take back.
constexpr const char* kAuthorsRows =
    "INSERT INTO entity_aliases(entity_id,alias) VALUES (3,'老王');"
    "INSERT INTO entity_links(id,entity_id,field,target_id,sort) VALUES (70,3,'势力',2,0);"
    "INSERT INTO entities(id,type,name,source) VALUES (5,'person','赵六','ai');"
    "INSERT INTO ai_candidates(id,type,name,status) VALUES (24,'person','钱七','rejected');"
    "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES (24,11,'{}');"
    "INSERT INTO ai_changes(id,entity_id,candidate_id,name,kind,field,old_value,new_value,"
    "chapter_id,status) VALUES "
    "(30,1,NULL,'林墨','person','年龄','十七','十八',11,'pending'),"
    "(31,NULL,20,'苏晚','person','身份','','弟子',11,'pending'),"
    "(32,3,NULL,'王长老','person','身份','长老','掌门',11,'accepted'),"
    "(33,5,24,'赵六','person','身份','','弟子',11,'pending')";

// One confirmation that leaves something of each kind the cases tamper with: a new card with a
// field, an alias, a field, a link and a replaced value from the merge, and a rejected change.
// Each forged entry then sits beside genuine ones.
constexpr const char* kMergeAndNewCard = R"({"accept":[
    {"candidateId":20,"type":"person","name":"苏晚","fields":[{"key":"身份","value":"弟子"}]},
    {"candidateId":22,"entityId":1,"type":"","name":"林默","fields":[{"key":"年龄","value":"十八"}],
     "links":[{"field":"势力","name":"青云门"}],"replace":[{"key":"身份","value":"内门"}]}],
  "rejectChanges":[30]})";

TEST_F(UndoBook, ForgedOrOutdatedRecordsAreRefusedWhole) {
  // The same book elsewhere, where 林默's age came out otherwise.
  auto other_book = testing::make_book(dir.path() / "另一本.dirad");
  for (const char* q :
       {"INSERT INTO chapters(id,draft_id,title,sort,content) VALUES (10,1,'第一章',10,'')",
        "INSERT INTO entities(id,type,name) VALUES (1,'person','林墨')",
        "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES (1,1,'身份','外门',0),"
        "(2,1,'性格','孤僻',1)",
        "INSERT INTO ai_candidates(id,type,name) VALUES (22,'person','林默')",
        "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES (22,10,'{}')"})
    exec_ok(other_book, q);
  // Card 1, its two seeded fields and candidate 22 have the same ids in both books, so ids alone
  // would not show that this record belongs elsewhere. The value does: 三十 here, 十八 in the book
  // under test.
  auto elsewhere = apply_confirmation(
      other_book, *parse_confirm_input(json::Json::parse(
                      R"({"accept":[{"candidateId":22,"entityId":1,"type":"","name":"林默",
                          "fields":[{"key":"年龄","value":"三十"}]}]})")));
  ASSERT_TRUE(elsewhere) << elsewhere.error().debug();
  const json::Json other_record = json::Json::parse(confirm_undo_json(elsewhere->undo).dump());

  // A case may change the record, the book or both. A null `forge` sends the genuine record, and
  // an empty `edit` leaves the book as confirmed; the last case uses both.
  struct Case {
    const char* what;
    std::function<void(json::Json&)> forge;
    std::string edit = {};  // what the author did since, and how the test takes it back
    std::string back = {};
  };
  const std::string set_value = "UPDATE entity_fields SET value=";
  // Looked up instead of written as 4: the author's rows already include card 5, so the new card
  // comes after it and has the highest id.
  const std::string new_card = "(SELECT max(id) FROM entities)";
  const Case cases[] = {
      {"no rows at all", [](json::Json& r) { r.erase("written"); }},
      {"the author's field", [](json::Json& r) { r["fieldIds"].push_back(2); }},
      {"the author's value",
       [](json::Json& r) {
         // Field 2 is the author's and holds 孤僻. Following this entry would overwrite it with 随和,
         // a value the book never had.
         r["replaced"].push_back({{"fieldId", 2}, {"old", "随和"}});
       }},
      {"the author's alias",
       [](json::Json& r) {
         // The alias does exist on card 3, so finding the row is no proof that the confirmation
         // added it.
         r["aliases"].push_back({{"entityId", 3}, {"alias", "老王"}});
       }},
      {"the author's link", [](json::Json& r) { r["linkIds"].push_back(70); }},
      {"an earlier card", [](json::Json& r) { r["entityIds"].push_back(5); }},
      {"a candidate rejected earlier", [](json::Json& r) { r["candidateIds"].push_back(24); }},
      {"a change accepted earlier", [](json::Json& r) { r["changeIds"].push_back(32); }},
      {"a change linked earlier", [](json::Json& r) { r["linkedChanges"].push_back(33); }},
      {"another book's record", [&](json::Json& r) { r = other_record; }},
      {"a field retyped", nullptr, set_value + "'二十' WHERE key='年龄'",
       set_value + "'十八' WHERE key='年龄'"},
      {"a replaced value retyped", nullptr, set_value + "'长老' WHERE id=1",
       set_value + "'内门' WHERE id=1"},
      {"an alias edited", nullptr,
       "UPDATE entity_aliases SET alias='林默儿' WHERE entity_id=1 AND alias='林默'",
       "UPDATE entity_aliases SET alias='林默' WHERE entity_id=1 AND alias='林默儿'"},
      {"a link relabelled", nullptr,
       "UPDATE entity_links SET label='内门' WHERE entity_id=1 AND field='势力'",
       "UPDATE entity_links SET label='' WHERE entity_id=1 AND field='势力'"},
      {"a change decided again", nullptr, "UPDATE ai_changes SET status='accepted' WHERE id=30",
       "UPDATE ai_changes SET status='rejected' WHERE id=30"},
      {"a card renamed, its row left out",
       [](json::Json& r) {
         // The record keeps the card's id but no longer says what its row looked like. A missing
         // row has to count as a conflict; skipping the comparison would let the renamed card be
         // deleted.
         r["written"].erase("card:" + std::to_string(r["entityIds"][0].get<std::int64_t>()));
       },
       "UPDATE entities SET name='苏晚晴' WHERE id=" + new_card,
       "UPDATE entities SET name='苏晚' WHERE id=" + new_card},
  };
  // Each case on a book of its own, confirmed just before.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `path` and `conn` belong to the fixture and are replaced here, so seed(), confirm() and
    // book() work on the new file from now on.
    path = dir.path() / ("书" + std::to_string(++n) + ".dirad");
    conn = testing::make_book(path);
    seed();
    exec_ok(conn, kAuthorsRows);
    // Includes the author's rows, so the comparison at the end of the case also shows that the
    // genuine undo left them alone.
    const auto before = book();
    const auto made = confirm(kMergeAndNewCard);
    // The last case reads the first entity id while forging, so the list must not be empty.
    ASSERT_EQ(made.entity_ids.size(), 1u);
    // Change 31 came from candidate 20 and had no card until this confirmation made one. Change 33
    // already pointed to card 5, which is why listing it counts as forged.
    ASSERT_EQ(made.linked_changes, (std::vector<std::int64_t>{31}));
    const json::Json record = json::Json::parse(confirm_undo_json(made).dump());

    // Has to run before the snapshots below, so that the refusal is measured against the book with
    // the author's edit in it.
    if (!c.edit.empty()) exec_ok(conn, c.edit);
    json::Json forged = record;
    if (c.forge) c.forge(forged);
    auto undo = parse_confirm_undo(forged);
    // The forged record must still read as a valid one; otherwise the reader would refuse it and
    // the undo itself would go untested.
    ASSERT_TRUE(undo) << undo.error();
    // Stricter than comparing rows: a write that reached this file and left the same rows behind
    // would still change its bytes.
    const auto bytes = testing::file_bytes(path);
    const auto rows = book();
    auto refused = undo_confirmation(conn, *undo);
    // The test goes on after a failure here, so the text is looked at just when there is an error
    // to read.
    EXPECT_FALSE(refused);
    if (!refused) {
      EXPECT_EQ(refused.error().text(), kUndoConflictText);
    }
    EXPECT_EQ(testing::file_bytes(path), bytes);
    EXPECT_EQ(book(), rows);

    // Put back as the confirmation left it, the genuine record still works.
    if (!c.back.empty()) exec_ok(conn, c.back);
    // Uses the untouched `record`, not the forged copy. Its success shows that the refusal
    // depended on the tampering or the edit, and that the refused attempt used nothing up.
    auto undone = undo_confirmation(conn, *parse_confirm_undo(record));
    ASSERT_TRUE(undone) << undone.error().debug();
    EXPECT_EQ(book(), before);
  }
}

}  // namespace
}  // namespace quillstead::ai::results
