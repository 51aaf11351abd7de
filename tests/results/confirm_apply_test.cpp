// The confirmation of AI results on a real book file: new cards and merges
// with their aliases, fields, links, parents and notes, the decided
// candidates and changes, the undo record, and refusals that leave the book
// exactly as it was.
#include "results/confirm_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.h"
#include "results/confirm_undo.h"
#include "results/setting_change.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::ai::results {
namespace {

using testing::exec_ok;
using testing::rows_of;

// Applies a reader's decisions to a real book file and checks every table they touch, then takes
// them back. A JSON record goes through input() into apply_confirmation, which creates or merges
// cards, decides candidates and changes and returns an undo record for undo_confirmation. Refusals
// are tested by taking book() before and after: the two must be equal, even when other parts of
// the record were good. Ids are written out in the SQL and the expected rows, so the tests depend
// on the fixture's numbering, where the next new card is 5.
class ConfirmBook : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn, "INSERT INTO custom_entity_types(sort,id,label) VALUES (1,'custom:法宝','法宝')");
    // The name 苏晚 stands once, in chapter 11; the new card's mention count is later measured
    // against that.
    exec_ok(conn,
            "INSERT INTO chapters(id,draft_id,title,sort,content) VALUES "
            "(10,1,'第一章',10,'林墨入青云门。'),(11,1,'第二章',11,'苏晚拜师。')");
    // 1 林墨 (alias 小墨) has a blank and a stated 身份; 2 is a faction, 3 a
    // person that sits under nobody, 4 is deleted.
    exec_ok(
        conn,
        "INSERT INTO entities(id,type,name,deleted_at) VALUES (1,'person','林墨',NULL),"
        "(2,'faction','青云门',NULL),(3,'person','王长老',NULL),(4,'person','故人','2026-01-01')");
    exec_ok(conn, "INSERT INTO entity_aliases(entity_id,alias) VALUES (1,'小墨')");
    exec_ok(conn,
            "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter) VALUES "
            "(1,1,'身份','  ',0,NULL),(2,1,'身份','弟子',1,11),(3,1,'身份','外门',2,NULL),"
            "(4,1,'性格','孤僻',3,NULL)");
    // Candidates 20–24 are open; 25 has only a placeholder source (orphaned).
    exec_ok(
        conn,
        "INSERT INTO ai_candidates(id,type,name) VALUES (20,'person','苏晚'),(21,'person','晚儿'),"
        "(22,'person','林默'),(23,'person','赵六'),(24,'person','钱七'),(25,'person','孤影')");
    // Candidates 21 to 24 get no source at all and still count as open. What hides 25 is that its
    // one source has neither chapter nor payload.
    exec_ok(conn,
            "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES "
            "(20,11,'{}'),(25,NULL,'')");
    // 30 belongs to candidate 20, 31 to the undecided 24, 32 to the rejected
    // 23, 33 targets card 1 directly, 34 is decided already.
    exec_ok(conn,
            "INSERT INTO ai_changes(id,entity_id,candidate_id,name,kind,field,old_value,new_value,"
            "chapter_id,status) VALUES "
            "(30,NULL,20,'苏晚','field','年龄','十六','十七',11,'pending'),"
            "(31,NULL,24,'钱七','field','年龄','二十','三十',11,'pending'),"
            "(32,NULL,23,'赵六','field','年龄','一','二',11,'pending'),"
            "(33,1,NULL,'林墨','field','年龄','','十八',11,'pending'),"
            "(34,1,NULL,'林墨','field','年龄','','九',10,'rejected')");
  }

  // Goes through the same parsing as a real record. The checks are EXPECT because ASSERT cannot be
  // used in a function that returns a value; a bad record therefore fails the test and falls back
  // to an empty input.
  ConfirmInput input(const std::string& text) {
    auto value = json::parse_strict(text);
    EXPECT_TRUE(value) << text;
    auto read = parse_confirm_input(value ? *value : json::Json());
    EXPECT_TRUE(read) << (read ? "" : read.error());
    return read ? *read : ConfirmInput{};
  }

  // Ids are part of the snapshot, so restored rows have to be the original ones and not new
  // copies. Mentions are not part of it and are checked apart.
  std::vector<std::string> book() {
    return testing::dump_tables(
        conn, {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_aliases ORDER BY 1,2",
               "SELECT * FROM entity_fields ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
               "SELECT id,status FROM ai_candidates ORDER BY id",
               "SELECT id,entity_id,status FROM ai_changes ORDER BY id",
               "SELECT id,change_status FROM chapters ORDER BY id"});
  }
};

TEST_F(ConfirmBook, NewCardGetsFilteredNamesFieldsLinksParentAndNotes) {
  auto result = apply_confirmation(conn, input(R"({"accept":[
        {"candidateId":20,"absorbed":[21],"type":" person ","name":" 苏晚 ",
         "aliases":["晚","苏晚","小墨","晚儿 ","晚儿"],"notes":"性格孤僻 ",
         "fields":[{"key":"身份","value":" 弟子 "},{"key":"势力","value":"青云门"},
                   {"key":"法力","value":"高"},{"key":"角色定位","value":"女主"}],
         "links":[{"field":"势力","name":"青云门","label":" 外门弟子 "},
                  {"field":"关系","name":"无名氏","label":"师父"},
                  {"field":"法宝","name":"青锋剑"}],
         "parent":"王长老"},
        {"candidateId":23,"type":"Person","name":"赵六","aliases":["晚儿"],"parent":"青云门"}],
      "acceptChanges":[30,31]})"));
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->created, 2u);
  EXPECT_EQ(result->updated, 0u);
  EXPECT_EQ(result->changes, 1u);  // 31 waits for its undecided candidate

  // The outer spaces of " person " and " 苏晚 " are trimmed, while "Person" with a capital is not a
  // known type and becomes other. The relation to the unknown 无名氏 survives as a line in the notes,
  // whereas the link to the unknown 青锋剑 is dropped. 王长老 becomes a parent, but the faction 青云门 does
  // not become one for 赵六.
  EXPECT_EQ(rows_of(conn, "SELECT id,type,name,notes,source,parent_id FROM entities WHERE id>4"),
            (std::vector<std::string>{"5|person|苏晚|性格孤僻\n关系：无名氏（师父）|ai|3",
                                      "6|other|赵六||ai|NULL"}));
  // 晚 is too short, 苏晚 is the name, 小墨 is taken; 晚儿 goes to the first item only.
  EXPECT_EQ(rows_of(conn, "SELECT entity_id,alias FROM entity_aliases WHERE entity_id>4"),
            (std::vector<std::string>{"5|晚儿"}));
  // 势力 and 法力 do not end up as fields; 势力 is stored as a link instead. Accepting change 30 writes
  // two rows: the earlier 十六 without a chapter and 十七 from chapter 11.
  EXPECT_EQ(rows_of(conn,
                    "SELECT key,value,sort,from_chapter FROM entity_fields WHERE entity_id=5 "
                    "ORDER BY sort"),
            (std::vector<std::string>{"身份|弟子|0|NULL", "角色定位|女主|1|NULL",
                                      "年龄|十六|2|NULL", "年龄|十七|3|11"}));
  // The label is trimmed as well, and 青云门 is resolved to card 2.
  EXPECT_EQ(rows_of(conn, "SELECT field,target_id,label FROM entity_links WHERE entity_id=5"),
            (std::vector<std::string>{"势力|2|外门弟子"}));
  // 21 was absorbed by the first item, so it is decided together with 20.
  EXPECT_EQ(rows_of(conn, "SELECT id,status FROM ai_candidates ORDER BY id"),
            (std::vector<std::string>{"20|accepted", "21|accepted", "22|pending", "23|accepted",
                                      "24|pending", "25|pending"}));
  // Change 32 follows candidate 23 to the new card 6 but stays pending, since the record does not
  // accept it.
  EXPECT_EQ(rows_of(conn, "SELECT id,entity_id,status FROM ai_changes WHERE id<33 ORDER BY id"),
            (std::vector<std::string>{"30|5|accepted", "31|NULL|pending", "32|6|pending"}));

  const ConfirmUndo& undo = result->undo;
  EXPECT_EQ(undo.entity_ids, (std::vector<std::int64_t>{5, 6}));
  // 晚儿 is not listed because it belongs to a new card, which entity_ids already covers; the list
  // is for aliases added to cards that existed before.
  EXPECT_TRUE(undo.aliases.empty());
  EXPECT_EQ(undo.candidate_ids, (std::vector<std::int64_t>{20, 21, 23}));
  EXPECT_EQ(undo.change_ids, (std::vector<std::int64_t>{30}));
  EXPECT_EQ(undo.field_ids.size(), 2u);  // the change's rows only
  // Changes 30 and 32 both moved from a candidate to a card, and the undo has to know that to move
  // them back.
  EXPECT_EQ(undo.linked_changes.size(), 2u);
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM mentions WHERE entity_id=5"),
            (std::vector<std::string>{"1"}));
}

TEST_F(ConfirmBook, MergeAddsNameAsAliasReplacesFirstValueAndKeepsTheRest) {
  // Merges candidate 22 into card 1. The replacements cover three cases: 身份 has a value to
  // replace, 性格 equals the present one once trimmed, and 外貌 has no row on the card.
  auto result = apply_confirmation(
      conn, input(R"({"accept":[{"candidateId":22,"entityId":1,"type":"","name":"林默",
        "aliases":["墨哥"],"fields":[{"key":"性格","value":"开朗"},{"key":"年龄","value":"十八"}],
        "links":[{"field":"势力","name":"青云门","label":"首徒"},{"field":"关系","name":"无名氏"}],
        "replace":[{"key":"身份","value":"内门"},{"key":"性格","value":" 孤僻"},
                   {"key":"外貌","value":"高"}],
        "parent":"王长老","notes":"不用"}],
      "acceptChanges":[33]})"));
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->created, 0u);
  EXPECT_EQ(result->updated, 1u);
  EXPECT_EQ(result->changes, 1u);
  // A merge leaves the card's own name, notes and parent alone, although the record gives a parent
  // and notes.
  EXPECT_EQ(rows_of(conn, "SELECT name,notes,parent_id FROM entities WHERE id=1"),
            (std::vector<std::string>{"林墨||NULL"}));
  // The candidate's name 林默 becomes an alias ahead of the one listed, so the text's wording still
  // leads to the card.
  EXPECT_EQ(rows_of(conn, "SELECT alias FROM entity_aliases WHERE entity_id=1 ORDER BY rowid"),
            (std::vector<std::string>{"小墨", "林默", "墨哥"}));
  // The undated 外门 is replaced, not the earlier dated 弟子; 性格 keeps its value.
  EXPECT_EQ(rows_of(conn, "SELECT id,key,value FROM entity_fields WHERE entity_id=1 ORDER BY id"),
            (std::vector<std::string>{"1|身份|  ", "2|身份|弟子", "3|身份|内门", "4|性格|孤僻",
                                      "5|年龄|十八", "6|年龄|十八"}));
  const ConfirmUndo& undo = result->undo;
  EXPECT_EQ(undo.aliases, (std::vector<AddedAlias>{{1, "林默"}, {1, "墨哥"}}));
  // The row is changed in place, so the undo needs both its id and the earlier text 外门. 性格 and 外貌
  // changed nothing and are absent.
  EXPECT_EQ(undo.replaced, (std::vector<ReplacedField>{{3, "外门"}}));
  // Row 5 comes from the record's fields and row 6 from change 33. That change has an empty old
  // value, so it writes no row for an earlier state. The offered 性格 adds nothing because the card
  // already has one.
  EXPECT_EQ(undo.field_ids, (std::vector<std::int64_t>{5, 6}));
  EXPECT_EQ(undo.link_ids.size(), 1u);
  EXPECT_EQ(undo.change_ids, (std::vector<std::int64_t>{33}));
  // 无名氏 is no card, so the relation gives no link, and just the faction link is recorded.
  EXPECT_EQ(rows_of(conn, "SELECT field,target_id,label FROM entity_links WHERE entity_id=1"),
            (std::vector<std::string>{"势力|2|首徒"}));

  // The same decisions again are refused: their rows are decided now.
  auto before = book();
  auto again = apply_confirmation(
      conn, input(R"({"accept":[{"candidateId":22,"entityId":1,"type":"","name":"林默"}],
                      "acceptChanges":[33]})"));
  ASSERT_FALSE(again);
  // Both the candidate and change 33 are decided by now; the candidate is the one reported.
  EXPECT_EQ(again.error().text(), kCandidateGoneText);
  EXPECT_EQ(book(), before);
}

TEST_F(ConfirmBook, RejectedCandidateTakesItsPendingChanges) {
  // The id is given twice to show that a repeated rejection counts once and does not fail on its
  // second pass.
  auto result = apply_confirmation(conn, input(R"({"accept":[],"reject":[23,23]})"));
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->undo.candidate_ids, (std::vector<std::int64_t>{23}));
  // The record never names change 32; it is rejected because it belongs to candidate 23, and it is
  // listed so that the undo can reopen it.
  EXPECT_EQ(result->undo.change_ids, (std::vector<std::int64_t>{32}));
  EXPECT_EQ(rows_of(conn, "SELECT status FROM ai_changes WHERE id=32"),
            (std::vector<std::string>{"rejected"}));
  EXPECT_TRUE(result->undo.relation_edits.empty());
}

TEST_F(ConfirmBook, UnknownCategoryFailsTheWholeConfirmation) {
  auto before = book();
  auto result =
      apply_confirmation(conn, input(R"({"accept":[{"candidateId":20,"type":"person","name":"苏晚"},
                               {"candidateId":21,"type":"custom:不存在","name":"晚儿"}],
                      "rejectChanges":[33]})"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "不认识的设定类型：custom:不存在");
  // The first item and the rejected change were valid on their own, yet neither may leave a trace
  // once the second item fails.
  EXPECT_EQ(book(), before);

  // Candidate 21 can be used straight away because the failed attempt did not decide it. Its type
  // passes since SetUp registered custom:法宝.
  auto category = apply_confirmation(
      conn, input(R"({"accept":[{"candidateId":21,"type":"custom:法宝","name":"青锋剑"}]})"));
  ASSERT_TRUE(category) << category.error().debug();
  EXPECT_EQ(rows_of(conn, "SELECT type FROM entities WHERE name='青锋剑'"),
            (std::vector<std::string>{"custom:法宝"}));
}

TEST_F(ConfirmBook, ARecordNamingARowGoneOrDecidedIsRefusedWhole) {
  // Confirms 23 beforehand so that one of the cases below can name a decided candidate. The
  // snapshot is taken after this, as the refusals must return to that state.
  auto first = apply_confirmation(
      conn, input(R"({"accept":[{"candidateId":23,"type":"person","name":"赵六"}]})"));
  ASSERT_TRUE(first) << first.error().debug();
  const auto before = book();
  struct Case {
    const char* what;
    const char* record;
    std::string_view says;
  };
  // Each one also names good rows, which must stay undecided.
  const Case cases[] = {
      {"an unknown candidate",
       R"({"accept":[{"candidateId":20,"type":"person","name":"苏晚"},
                     {"candidateId":99,"type":"person","name":"无名"}]})",
       kCandidateGoneText},
      {"a candidate confirmed already",
       R"({"accept":[{"candidateId":23,"type":"person","name":"赵六"}],"reject":[24]})",
       kCandidateGoneText},
      {"a hidden candidate",
       R"({"accept":[{"candidateId":25,"type":"person","name":"孤影"}],"rejectChanges":[33]})",
       kCandidateGoneText},
      {"a hidden candidate absorbed",
       R"({"accept":[{"candidateId":20,"absorbed":[21,25],"type":"person","name":"苏晚"}]})",
       kCandidateGoneText},
      {"an unknown candidate rejected", R"({"accept":[],"reject":[24,98]})", kCandidateGoneText},
      {"a deleted card to merge into",
       R"({"accept":[{"candidateId":22,"entityId":4,"type":"","name":"林默"}]})",
       kMergeCardGoneText},
      {"an unknown card to merge into",
       R"({"accept":[{"candidateId":22,"entityId":77,"type":"","name":"林默"}]})",
       kMergeCardGoneText},
      {"an unknown change",
       R"({"accept":[{"candidateId":20,"type":"person","name":"苏晚"}],"acceptChanges":[30,97]})",
       kChangeGoneText},
      {"a change decided already", R"({"accept":[],"rejectChanges":[33,34]})", kChangeGoneText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = apply_confirmation(conn, input(c.record));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.says);
    // Compared after each case, so a refusal that wrote something is caught where it happened and
    // cannot distort the cases after it.
    EXPECT_EQ(book(), before);
  }
}

TEST_F(ConfirmBook, UndoPutsTheBookBackAndRefusesAfterALaterRelation) {
  auto before = book();
  // One record covers a new card with an absorbed candidate, a merge with a replaced value, a
  // relation, a rejected candidate and changes decided both ways, so the undo has to reverse every
  // kind at once. It is kept as text because it is applied a second time at the end.
  const std::string decisions = R"({"accept":[
      {"candidateId":20,"absorbed":[21],"type":"person","name":"苏晚","aliases":["晚儿"],
       "fields":[{"key":"身份","value":"弟子"}],"links":[{"field":"关系","name":"林墨","label":"师兄"}]},
      {"candidateId":22,"entityId":1,"type":"","name":"林默","fields":[{"key":"年龄","value":"十八"}],
       "links":[{"field":"势力","name":"青云门"}],"replace":[{"key":"身份","value":"内门"}]}],
    "reject":[23],"acceptChanges":[30,33],"rejectChanges":[31]})";
  auto done = apply_confirmation(conn, input(decisions));
  ASSERT_TRUE(done) << done.error().debug();
  // ASSERT, because the SQL further down names the new card as 5.
  ASSERT_EQ(done->undo.entity_ids, (std::vector<std::int64_t>{5}));

  // Round trip through the record's JSON, as the page sends it back.
  auto undo = parse_confirm_undo(json::Json::parse(confirm_undo_json(done->undo).dump()));
  ASSERT_TRUE(undo) << undo.error();

  // The author links the new card by a relation of her own: the undo must not drop it.
  exec_ok(conn,
          "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort) "
          "VALUES (90,3,'关系',5,'徒弟',0)");
  // Taken with the added relation in place: the refused undo must keep it along with everything
  // the confirmation wrote.
  auto during = book();
  auto refused = undo_confirmation(conn, *undo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "这张新人物卡之后新增了关系，不能撤销入库。");
  EXPECT_EQ(book(), during);

  // Removing the added relation takes away the reason for the refusal, and the same undo record
  // then works, so the failed attempt did not use it up.
  exec_ok(conn, "DELETE FROM entity_links WHERE id=90");
  auto undone = undo_confirmation(conn, *undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  // Equality here covers the reopened candidates and changes, the 外门 put back in row 3 and the
  // change_status of the chapters.
  EXPECT_EQ(book(), before);
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM mentions WHERE entity_id=5"),
            (std::vector<std::string>{"0"}));

  // Undone, the same decisions apply again.
  auto again = apply_confirmation(conn, input(decisions));
  ASSERT_TRUE(again) << again.error().debug();
  // One card, not two: the second item merges into 林墨, which existed before and is counted as
  // updated.
  EXPECT_EQ(again->created, 1u);
  EXPECT_EQ(again->undo.candidate_ids, done->undo.candidate_ids);
}

TEST_F(ConfirmBook, UndoOfACardOnTheWorldBoardIsRefused) {
  auto done = apply_confirmation(
      conn, input(R"({"accept":[{"candidateId":20,"type":"place","name":"苏城"}]})"));
  ASSERT_TRUE(done) << done.error().debug();
  // The pin refers to card 5, the one just created. Undoing would remove the card and leave the
  // document pointing at nothing.
  exec_ok(conn,
          "INSERT INTO world(id,revision,document) VALUES (1,1,'{\"pins\":[{\"entity\":5}]}')");
  auto during = book();
  auto refused = undo_confirmation(conn, done->undo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "世界观里还引用着这张卡，不能撤销入库。可以从设定页删除，保留找回的机会。");
  EXPECT_EQ(book(), during);
}

// Calls apply_setting_change directly, without a confirmation around it, so that each change can
// be checked alone. Changes 40 and 41 say the same thing, 42 changes a label, and 43 and 44 cannot
// be applied.
TEST_F(ConfirmBook, LinkChangesWriteTheEarlierStateOnceAndTheDatedLink) {
  exec_ok(conn, "INSERT INTO entities(id,type,name) VALUES (7,'item','青锋剑')");
  exec_ok(conn,
          "INSERT INTO ai_changes(id,entity_id,name,kind,field,target,old_value,new_value,"
          "chapter_id) VALUES "
          "(40,7,'青锋剑','link','所有者','','王长老','林墨',11),"
          "(41,7,'青锋剑','link','所有者','','王长老','林墨',11),"
          "(42,1,'林墨','link','势力','青云门','外门弟子','内门弟子',11),"
          "(43,1,'林墨','link','势力','无名派','','掌门',11),"
          "(44,1,'林墨','field','外貌','','','高',11)");
  const NameLookup lookup = [](std::string_view name) -> std::optional<std::int64_t> {
    if (name == "林墨") return 1;
    if (name == "青云门") return 2;
    if (name == "王长老") return 3;
    return std::nullopt;
  };
  auto single = apply_setting_change(conn, 40, 7, "item", lookup);
  ASSERT_TRUE(single && *single);
  // The previous owner 王长老 is written first without a chapter, then 林墨 from chapter 11. Without
  // the first row, the time before the change would have no owner.
  EXPECT_EQ((*single)->link_ids.size(), 2u);
  // The same owner from the same chapter again: applied, nothing written.
  auto repeated = apply_setting_change(conn, 41, 7, "item", lookup);
  ASSERT_TRUE(repeated && *repeated);
  // An empty list inside a present result means the change was accepted but there was nothing to
  // add; a second pair of rows would repeat the same owner.
  EXPECT_TRUE((*repeated)->link_ids.empty());
  EXPECT_EQ(rows_of(conn,
                    "SELECT target_id,label,sort,from_chapter FROM entity_links "
                    "WHERE entity_id=7 ORDER BY sort"),
            (std::vector<std::string>{"3||0|NULL", "1||1|11"}));

  auto faction = apply_setting_change(conn, 42, 1, "person", lookup);
  ASSERT_TRUE(faction && *faction);
  // Here the target stays 青云门 and the old and new values are labels, unlike 所有者, where they are
  // the names of the linked cards. Both rows therefore point at card 2.
  EXPECT_EQ(rows_of(conn,
                    "SELECT target_id,label,from_chapter FROM entity_links "
                    "WHERE entity_id=1 ORDER BY sort"),
            (std::vector<std::string>{"2|外门弟子|NULL", "2|内门弟子|11"}));

  // An unknown target and a field that does not change along the story are not applied.
  for (std::int64_t id : {43, 44}) {
    auto none = apply_setting_change(conn, id, 1, "person", lookup);
    // The call itself succeeds; the empty optional inside says that the change was not applied, so
    // a caller has to test both.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << id;
  }
  // 41 is accepted although it wrote nothing, while 43 and 44 stay pending and can still be
  // decided later.
  EXPECT_EQ(rows_of(conn, "SELECT id,status FROM ai_changes WHERE id>=40 ORDER BY id"),
            (std::vector<std::string>{"40|accepted", "41|accepted", "42|accepted", "43|pending",
                                      "44|pending"}));
}

}  // namespace
}  // namespace quillstead::ai::results
