// Editing dated facts and setting plans through "facts_edit",
// "facts_restore" and "setting_plan_fulfill" on a real book: the undo patch
// each answers, that undo and redo give back the same rows, and that every
// refusal leaves the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fact_edit/apply_patch.h"
#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::facts {
namespace {

using json::Json;
using testing::Answer;

// Builds a delta with both members written out. A null side means that no row stood there, so
// delta(nullptr, stored) equals an undo entry that brings a removed plan back.
Json delta(Json before, Json after) {
  Json d = Json::object();
  d["before"] = std::move(before);
  d["after"] = std::move(after);
  return d;
}

// Fixture shared by the command tests. side() lays out rows by plain SQL, call() runs a command by
// name, and the tests then compare rows read from the book, or its bytes, with what they expect.
// The plan and moved-settings fixtures below derive from it and start from the same chapters and
// cards.
class FactEditCommands : public testing::BookCommandsTest {
 protected:
  // Chapters 101–105 after the seeded one; 101–103 have words, 102 is empty
  // but lies before the last written chapter.
  void SetUp() override {
    // The base comes first because the inserts below need an open book. A failed ASSERT in the
    // base returns from that function alone, so the next line has to stop this one as well.
    BookCommandsTest::SetUp();
    if (HasFatalFailure()) return;
    side(
        "INSERT INTO chapters(id,title,sort,content,word_count) VALUES "
        "(101,'一',11,'林远下山。',5),(102,'二',12,'',0),(103,'三',13,'苏晚来了。',5),"
        "(104,'四',14,'',0),(105,'五',15,'',0);"
        "INSERT INTO entities(id,type,name) VALUES (1,'person','林远'),(2,'person','苏晚'),"
        "(3,'faction','青云宗'),(4,'item','青锋剑'),(5,'faction','天剑阁');");
  }

  // Further arguments such as creatingLane travel in `more`. The draft and the patch are set last
  // and replace entries of the same name, so a test for another draft has to use call() directly.
  Answer edit(const Json& patch, Json more = Json::object()) {
    more["draftId"] = 1;
    more["patch"] = patch;
    return call("facts_edit", more);
  }
  // Takes the same patch shape that an edit answers with, so the answer of an edit, or of an
  // earlier restore, can be passed in unchanged.
  Answer restore(const Json& patch) {
    return call("facts_restore", {{"draftId", 1}, {"patch", patch}});
  }
  // Builds the JSON form of a dated row. A null target makes a text field and a card id makes a
  // link: fact(1, "势力", "长老", 101, nullptr, -1, 3) links card 1 to card 3 from chapter 101. A sort
  // of -1 on an added row asks for a place after the highest sort. Colour, note and affinity are
  // left out here and set by the tests that need them.
  static Json fact(std::int64_t card, const std::string& key, const std::string& value,
                   Json from = nullptr, Json until = nullptr, std::int64_t sort = -1,
                   Json target = nullptr) {
    return {{"entityId", card},   {"key", key},          {"value", value},
            {"targetId", target}, {"fromChapter", from}, {"untilChapter", until},
            {"sort", sort},       {"moved", false}};
  }
  // Writes both lists even when they are empty, because the patch reader refuses a patch that
  // lacks either one. A review is optional and is added by the caller.
  static Json patch(Json facts, Json plans = Json::array()) {
    return {{"facts", std::move(facts)}, {"plans", std::move(plans)}};
  }
  // The dated rows without their ids: a removal undone comes back as a new row.
  std::vector<std::string> state() {
    // Facts and links are ordered by card and sort, not by id, so a row that returns under a new
    // id keeps its place in the dump. Affinities leave out their field id for the same reason.
    // Plans are read with their ids, so an undone plan has to come back under its old one.
    return testing::dump_tables(
        book, {"SELECT entity_id,key,value,from_chapter,until_chapter,sort,moved_unimplemented,"
               "timeline_color,timeline_note FROM entity_fields ORDER BY entity_id,sort,key",
               "SELECT entity_id,field,label,target_id,from_chapter,until_chapter,sort,"
               "moved_unimplemented,timeline_color,timeline_note,affinity,replaces_chapter,"
               "relation_basis FROM entity_links ORDER BY entity_id,sort,field",
               "SELECT * FROM setting_plans ORDER BY id",
               "SELECT draft_id,affinity FROM relation_note_affinities ORDER BY 1,2",
               "SELECT id,status FROM ai_changes ORDER BY id"});
  }
  // Compares the whole text, then the bytes of the book. The caller must take `before_bytes` after
  // its last write, or the comparison fails for a reason that has nothing to do with the refusal.
  void refused(const Answer& a, const std::string& text, const std::string& before_bytes) {
    EXPECT_FALSE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value, text);
    EXPECT_EQ(bytes(), before_bytes) << text;
  }
};

// Runs one patch with an added row and a changed row through edit, undo and redo, and compares
// both the rows and the answered patches at each step.
TEST_F(FactEditCommands, AnEditItsUndoAndTheRedoGiveTheSameRows) {
  side(
      "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'身份','弟子',0),"
      "(1,'年龄','十七',4)");
  const auto start = state();
  // The spaces around key and value and the blank note are there to be cleaned up by the edit. No
  // sort is given, so the row goes to 5, one past the stored 4.
  Json add = fact(1, "  身份 ", " 剑客 ", 102);
  add["note"] = "   ";
  // The before side must describe the stored row, sort 4 included, or the edit would be refused as
  // out of date.
  Json changed = fact(1, "年龄", "十七", nullptr, nullptr, 4);
  Json changed_after = changed;
  changed_after["color"] = "#6489cc";
  auto done = edit(patch(Json::array(
      {{{"before", nullptr}, {"after", add}}, {{"before", changed}, {"after", changed_after}}})));
  ASSERT_TRUE(done.ok) << done.value.dump();
  // Written trimmed, the blank note dropped, appended after the highest sort.
  Json written = fact(1, "身份", "剑客", 102, nullptr, 5);
  // The undo patch lists the deltas backwards: the colour change was sent second and is undone
  // first. It holds the row as written, trimmed and with sort 5, not as it was sent.
  EXPECT_EQ(done.value, patch(Json::array({{{"before", changed_after}, {"after", changed}},
                                           {{"before", written}, {"after", nullptr}}})));
  // One row is left under this key, so the recoloured row did not end up beside its old self.
  EXPECT_EQ(testing::rows_of(book, "SELECT id FROM entity_fields WHERE key='年龄'").size(), 1u);
  const auto edited = state();

  // The answer of a restore is itself a patch that reverses the restore. Feeding it back is the
  // redo, and the redo answers the first undo patch again, so the cycle can be repeated.
  auto undone = restore(done.value);
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(state(), start);
  auto redone = restore(undone.value);
  ASSERT_TRUE(redone.ok) << redone.value.dump();
  EXPECT_EQ(state(), edited);
  EXPECT_EQ(redone.value, done.value);
}

// Two rows that agree in card, key, value and start chapter differ only in id and sort, so the
// before side can tell them apart by sort alone.
TEST_F(FactEditCommands, ColourOnlyChangeKeepsTheRowAndItsId) {
  side(
      "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter) VALUES "
      "(7,1,'身份','剑客',2,101),(8,1,'身份','剑客',5,101)");
  // Sort 5 points to row 8. Row 7 has sort 2 and must stay without a colour.
  Json before = fact(1, "身份", "剑客", 101, nullptr, 5);
  Json after = before;
  after["color"] = "#a0b1c2";
  auto done = edit(patch(Json::array({{{"before", before}, {"after", after}}})));
  ASSERT_TRUE(done.ok) << done.value.dump();
  // Of two identical rows the one with the same sort is named.
  EXPECT_EQ(testing::rows_of(book, "SELECT id,timeline_color FROM entity_fields ORDER BY id"),
            (std::vector<std::string>{"7|NULL", "8|#a0b1c2"}));
}

// Runs a table of patches that must be refused and compares the book's bytes after each. Many
// cases put a valid delta in front of the bad one, so the bytes match only if the good one leaves
// nothing behind.
TEST_F(FactEditCommands, RefusalsWriteNothingAndNoEarlierDeltaStays) {
  // Gives the cases something to collide with: a coloured field, a link to a person, a link to a
  // faction, and a field name lying in the trash with `restored` at 0.
  side(
      "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter,timeline_color) VALUES "
      "(1,'身份','剑客',0,101,'#000000');"
      "INSERT INTO entity_links(entity_id,field,target_id,label,sort,from_chapter) VALUES "
      "(1,'关系',2,'师妹',0,101),(1,'势力',3,'弟子',1,101);"
      "INSERT INTO card_field_trash(entity_id,name,records,plans,restored) VALUES "
      "(1,'外号','[]','[]',0)");
  // Valid by itself, since chapter 101 has words and card 1 has no 年龄 yet. Placed first in a case,
  // it is the write that must not stay.
  const Json ok_add = fact(1, "年龄", "十七", 101);
  const Json stored = [] {
    Json f = fact(1, "身份", "剑客", 101, nullptr, 0);
    f["color"] = "#000000";
    return f;
  }();
  // Differs from the stored row in colour only, which shows that the colour counts when a before
  // side is matched.
  Json wrong_colour = stored;
  wrong_colour["color"] = "#111111";
  // The same colour in capital letters is refused, while "#6489cc" is accepted in the first test.
  Json caps = ok_add;
  caps["color"] = "#6489CC";
  // 身份 is an ordinary text field, so it cannot carry an affinity. The field 角色关系 can, as a later
  // test shows.
  Json note_affinity = fact(1, "身份", "剑客", 101);
  note_affinity["relationAffinity"] = "close";
  const std::string stale = "这项内容已经改动，请重新打开后再试";
  // `lane` is sent as creatingLane. With it the key must be new among both the rows and the trash,
  // and one text covers both clashes. Without it 身份 may take a further dated value, while a
  // trashed name gets a text of its own. In "same row twice" the second delta clashes with the
  // first of the same patch. In "second link to one target" the label differs from the stored one,
  // so target and start chapter are enough for a clash.
  struct Case {
    const char* what;
    Json patch;
    std::string text;
    bool lane = false;
  } cases[] = {
      {"after the frontier", patch(Json::array({{{"after", ok_add}}, {{"after", fact(1, "x", "y", 104)}}})),
       "这一章还没写，请改为计划"},
      {"capital colour", patch(Json::array({{{"after", ok_add}}, {{"after", caps}}})),
       "请选择有效的颜色"},
      {"stale before colour",
       patch(Json::array({{{"after", ok_add}}, {{"before", wrong_colour}, {"after", nullptr}}})),
       stale},
      {"before row gone",
       patch(Json::array({{{"after", ok_add}}, {{"before", fact(1, "身份", "刀客", 101)}}})),
       stale},
      {"no side at all", patch(Json::array({{{"after", ok_add}}, Json::object()})), stale},
      {"person relation link",
       patch(Json::array({{{"before", fact(1, "关系", "师妹", 101, nullptr, 0, 2)}}})),
       "人物关系请在关系里编辑"},
      {"affinity on a plain field", patch(Json::array({{{"after", note_affinity}}})), stale},
      {"same row twice", patch(Json::array({{{"after", ok_add}}, {{"after", ok_add}}})),
       "这一章已经记过相同的变化"},
      {"second link to one target",
       patch(Json::array({{{"after", fact(1, "势力", "长老", 101, nullptr, -1, 3)}}})),
       "同一章已经记过这个对象，请修改原来的关联"},
      {"end on a text field", patch(Json::array({{{"after", fact(1, "年龄", "十七", 101, 103)}}})),
       "只有多对象资料项可以指定结束位置"},
      {"end before start",
       patch(Json::array({{{"after", fact(1, "势力", "长老", 103, 101, -1, 5)}}})),
       "结束章不能早于开始章"},
      {"trashed name", patch(Json::array({{{"after", fact(1, "外号", "小远", 101)}}})),
       "这行删掉过，请先在设定卡里找回"},
      {"chapter of no draft", patch(Json::array({{{"after", fact(1, "年龄", "十七", 999)}}})),
       "章节顺序已经变了，请重试"},
      {"lane name taken", patch(Json::array({{{"after", fact(1, "身份", "掌门", 103)}}})),
       "已有这项资料，请在原来的资料项添加变化或找回", true},
      {"lane name trashed", patch(Json::array({{{"after", fact(1, "外号", "掌门", 103)}}})),
       "已有这项资料，请在原来的资料项添加变化或找回", true},
      {"review twice", [] {
         // patch() takes no review, so the member is added afterwards. The change inserted below
         // is already accepted, which makes a before of "pending" out of date.
         Json p = patch(Json::array());
         p["review"] = {{"id", 1}, {"before", "pending"}, {"after", "accepted"}};
         return p;
       }(),
       stale},
  };
  side(
      "INSERT INTO ai_changes(id,entity_id,name,kind,chapter_id,field,old_value,new_value,status) "
      "VALUES (1,1,'林远','field',101,'身份','','剑客','accepted')");
  // Taken once, after the last insert. The cases share it, so a write left by one of them would
  // also fail the ones after it.
  const auto bytes_before = bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    refused(edit(c.patch, {{"creatingLane", c.lane}}), c.text, bytes_before);
  }
  // Another draft than the one shown is a page out of date.
  auto other =
      call("facts_edit", {{"draftId", 2}, {"patch", patch(Json::array({{{"after", ok_add}}}))}});
  // The patch is the valid one, so the draft number is the only thing left to refuse.
  refused(other, "当前打开的作品或稿件已经切换，这次操作已取消", bytes_before);
  // An unreadable patch is refused before the book is touched.
  auto bad =
      edit({{"facts", Json::array({{{"after", {{"entityId", 1}}}}})}, {"plans", Json::array()}});
  EXPECT_FALSE(bad.ok);
  // The fact has an entityId but no key, value or sort, so it cannot be read. The answer names the
  // argument and the command, and the test looks for that part of the text only.
  EXPECT_NE(bad.value.get<std::string>().find("invalid args `patch` for command `facts_edit`"),
            std::string::npos)
      << bad.value.dump();
  EXPECT_EQ(bytes(), bytes_before);

  // A restore may date a fact after the frontier; an edit may not.
  auto late = restore(patch(Json::array({{{"after", fact(1, "年龄", "十七", 105)}}})));
  // Chapter 105 lies past 103, the last chapter with words. An edit dated to 104 was refused above
  // for that reason.
  ASSERT_TRUE(late.ok) << late.value.dump();
}

// The affinity of a relation note lies in a table of its own, keyed by field and draft, so two
// drafts can judge the same note differently.
TEST_F(FactEditCommands, RelationNoteAffinityIsKeptPerDraft) {
  Json note = fact(1, "角色关系", "与苏晚不和", 101);
  note["relationAffinity"] = "strained";
  auto done = edit(patch(Json::array({{{"after", note}}})));
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_EQ(testing::rows_of(book, "SELECT draft_id,affinity FROM relation_note_affinities"),
            std::vector<std::string>{"1|strained"});
  // Gives the same field an affinity in draft 2 by SQL, so the clearing below has a neighbour it
  // must not touch.
  side(
      "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) "
      "SELECT id,2,'close' FROM entity_fields WHERE key='角色关系'");
  // The before side of the undo entry is the row as it now stands, with its real sort, so it can
  // serve as the before side of the next edit.
  Json cleared = done.value["facts"][0]["before"];
  // Leaving the member out of the after side is what clears the affinity.
  cleared.erase("relationAffinity");
  auto again = edit(patch(Json::array({delta(done.value["facts"][0]["before"], cleared)})));
  ASSERT_TRUE(again.ok) << again.value.dump();
  // Cleared in this draft only.
  EXPECT_EQ(testing::rows_of(book, "SELECT draft_id,affinity FROM relation_note_affinities"),
            std::vector<std::string>{"2|close"});
}

// Takes one plan through insert, recolour, move, removal and undo. Each before side is the after
// side of the previous step, because the stored plan must match it.
TEST_F(FactEditCommands, PlansAreInsertedMovedAndRemovedUnderTheirIds) {
  // A null id asks for a new plan. The key is padded with spaces, and the place is given as an
  // ordinal with no chapter id.
  Json plan = {{"id", nullptr},        {"entityId", 1},       {"key", " 身份 "},
               {"value", "掌门"},      {"targetId", nullptr}, {"action", "set"},
               {"chapterId", nullptr}, {"ordinal", 4},        {"note", ""},
               {"weaveRef", nullptr}};
  auto added = edit(patch(Json::array(), Json::array({{{"before", nullptr}, {"after", plan}}})));
  ASSERT_TRUE(added.ok) << added.value.dump();
  // Ordinal 4 names chapter 103 (after the seeded one), which has been
  // created, so the plan sits on it.
  Json stored = added.value["plans"][0]["before"];
  // Counting the seeded chapter as 1, chapters 101, 102 and 103 are 2, 3 and 4. Once the plan has
  // a chapter its ordinal becomes null.
  EXPECT_EQ(stored["key"], "身份");
  EXPECT_EQ(stored["chapterId"], 103);
  EXPECT_EQ(stored["ordinal"], nullptr);
  const auto id = stored["id"].get<std::int64_t>();

  Json coloured = stored;
  coloured["color"] = "#a0b1c2";
  auto recoloured =
      edit(patch(Json::array(), Json::array({{{"before", stored}, {"after", coloured}}})));
  ASSERT_TRUE(recoloured.ok) << recoloured.value.dump();
  Json moved = coloured;
  moved["chapterId"] = 105;
  auto re_placed =
      edit(patch(Json::array(), Json::array({{{"before", coloured}, {"after", moved}}})));
  ASSERT_TRUE(re_placed.ok) << re_placed.value.dump();
  // The id is still the one from the insert, so recolouring and moving changed the row in place or
  // put it back under the same id.
  EXPECT_EQ(testing::rows_of(book, "SELECT id,chapter_id,timeline_color FROM setting_plans"),
            std::vector<std::string>{std::to_string(id) + "|105|#a0b1c2"});

  // The before side is right, but the after side has another id. An edit may not turn one plan
  // into another.
  Json other_id = moved;
  other_id["id"] = id + 50;
  other_id["chapterId"] = 104;
  const auto before_bytes = bytes();
  refused(edit(patch(Json::array(), Json::array({{{"before", moved}, {"after", other_id}}}))),
          "这项内容已经改动，请重新打开后再试", before_bytes);
  // A before side without an id is refused even though its other members match the stored plan.
  Json no_id = moved;
  no_id["id"] = nullptr;
  refused(edit(patch(Json::array(), Json::array({{{"before", no_id}, {"after", nullptr}}}))),
          "这项内容已经改动，请重新打开后再试", before_bytes);

  auto removed = edit(patch(Json::array(), Json::array({{{"before", moved}, {"after", nullptr}}})));
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  EXPECT_TRUE(testing::rows_of(book, "SELECT id FROM setting_plans").empty());
  // Unlike a dated fact, a removed plan comes back under its old id.
  auto back = restore(removed.value);
  ASSERT_TRUE(back.ok) << back.value.dump();
  EXPECT_EQ(testing::rows_of(book, "SELECT id,chapter_id FROM setting_plans"),
            std::vector<std::string>{std::to_string(id) + "|105"});
}

// A review moves an AI change from one status to another and is undone by the same pair exchanged.
TEST_F(FactEditCommands, ReviewChangesStatusOnceAndUndoes) {
  side(
      "INSERT INTO ai_changes(id,entity_id,name,kind,chapter_id,field,old_value,new_value,status,"
      "verdict) VALUES (9,1,'林远','field',103,'身份','弟子','剑客','pending','changed')");
  Json p = patch(Json::array());
  p["review"] = {{"id", 9}, {"before", "pending"}, {"after", "rejected"}};
  auto done = edit(p);
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_EQ(done.value["review"], (Json{{"id", 9}, {"before", "rejected"}, {"after", "pending"}}));
  EXPECT_EQ(testing::rows_of(book, "SELECT status FROM ai_changes"),
            std::vector<std::string>{"rejected"});
  const auto b = bytes();
  // The status is now "rejected", so sending the same patch again finds its "pending" out of date.
  refused(edit(p), "这项内容已经改动，请重新打开后再试", b);
  Json sideways = p;
  // Here the before side does match the stored status, and the edit is still refused. The restore
  // below may go from "rejected" back to "pending".
  sideways["review"] = {{"id", 9}, {"before", "rejected"}, {"after", "accepted"}};
  refused(edit(sideways), "这项内容已经改动，请重新打开后再试", b);
  ASSERT_TRUE(restore(done.value).ok);
  EXPECT_EQ(testing::rows_of(book, "SELECT status FROM ai_changes"),
            std::vector<std::string>{"pending"});
}

// Plans as stored, read back through the engine's own answer of an insert.
class PlanFulfilCommands : public FactEditCommands {
 protected:
  // Reads the plan back from the before side of the undo patch, where it has its new id and its
  // cleaned values. A fulfilment must send exactly that form, since a plan with a changed note or
  // no id is refused.
  Json add_plan(Json plan) {
    plan["id"] = nullptr;
    auto a = edit(patch(Json::array(), Json::array({delta(nullptr, plan)})));
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value["plans"][0]["before"];
  }
  // Place a plan by chapter or by ordinal and pass null for the other. The id is left out, and
  // add_plan or the case that needs one sets it.
  static Json plan(std::int64_t card, const std::string& key, const std::string& value,
                   const std::string& action, Json chapter, Json target = nullptr,
                   Json ordinal = nullptr) {
    return {{"entityId", card},   {"key", key},       {"value", value},
            {"targetId", target}, {"action", action}, {"chapterId", chapter},
            {"ordinal", ordinal}, {"note", ""},       {"weaveRef", nullptr}};
  }
  // Sends the whole plan and not just its id, which lets the command notice that the plan has
  // changed since it was read.
  Answer fulfil(const Json& p, std::int64_t draft = 1) {
    return call("setting_plan_fulfill", {{"draftId", draft}, {"plan", p}});
  }
};

TEST_F(PlanFulfilCommands, SetPlanBecomesItsFactAndUndoBringsThePlanBack) {
  // Chapter 102 has no words but lies before 103, which has some, so a plan on it can already
  // become a fact.
  auto stored = add_plan(plan(1, "身份", "掌门", "set", 102));
  const auto start = state();
  auto done = fulfil(stored);
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_TRUE(testing::rows_of(book, "SELECT id FROM setting_plans").empty());
  EXPECT_EQ(
      testing::rows_of(book, "SELECT key,value,from_chapter,until_chapter FROM entity_fields"),
      std::vector<std::string>{"身份|掌门|102|NULL"});
  // Undoing a fulfilment puts the plan back with its old id, hence no before side and the stored
  // plan as the after side.
  EXPECT_EQ(done.value["plans"][0], delta(nullptr, stored));
  const auto fulfilled = state();
  auto undone = restore(done.value);
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(state(), start);
  ASSERT_TRUE(restore(undone.value).ok);
  EXPECT_EQ(state(), fulfilled);
}

// The plan matches an existing link in card, field, target, label and start chapter, so fulfilling
// it must not add a second row.
TEST_F(PlanFulfilCommands, SetPlanOnAMatchingRowTakesItsPlaceAndKeepsItsNote) {
  side(
      "INSERT INTO entity_links(entity_id,field,target_id,label,sort,from_chapter,timeline_note,"
      "relation_basis) VALUES (1,'势力',3,'弟子',4,101,'旧注','inferred')");
  auto stored = add_plan(plan(1, "势力", "弟子", "set", 101, 3));
  auto done = fulfil(stored);
  ASSERT_TRUE(done.ok) << done.value.dump();
  // The row stays, only its basis goes; the plan is removed.
  EXPECT_EQ(testing::rows_of(book,
                             "SELECT count(*),sort,timeline_note,relation_basis IS NULL "
                             "FROM entity_links"),
            std::vector<std::string>{"1|4|旧注|1"});
  // The undo brings the basis back. On the other side the member is missing altogether and not
  // written as null.
  EXPECT_EQ(done.value["facts"][0]["after"]["relationBasis"], "inferred");
  EXPECT_EQ(done.value["facts"][0]["before"].contains("relationBasis"), false);
}

// Several links could be ended by this plan, and the test fixes which one is chosen.
TEST_F(PlanFulfilCommands, EndPlanStopsTheLatestStartedLink) {
  // Row 1 has no start chapter and counts as starting before row 3, which starts at 101. Row 4
  // would start latest, at 102, and is ruled out by the update below.
  side(
      "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter) VALUES "
      "(1,1,'势力',3,'弟子',0,NULL),(2,1,'势力',3,'长老',1,NULL),(3,1,'势力',3,'弟子',2,101),"
      "(4,1,'势力',3,'弟子',3,102)");
  side("UPDATE entity_links SET moved_unimplemented=1 WHERE id=4");
  auto stored = add_plan(plan(1, "势力", "弟子", "end", 103, 3));
  auto done = fulfil(stored);
  ASSERT_TRUE(done.ok) << done.value.dump();
  // Row 4 is moved and row 2 has another label; of rows 1 and 3, row 3
  // starts later.
  EXPECT_EQ(testing::rows_of(book, "SELECT id,until_chapter FROM entity_links ORDER BY id"),
            (std::vector<std::string>{"1|NULL", "2|NULL", "3|103", "4|NULL"}));
}

// Each refusal leaves the bytes of the book alone. The plans are stored first through add_plan, so
// the refusals come from the fulfilment and not from the insert.
TEST_F(PlanFulfilCommands, RefusalsWriteNothing) {
  // This link already ends at 102, so a plan to end it at 103 finds nothing open.
  side(
      "INSERT INTO entity_links(entity_id,field,target_id,label,sort,from_chapter,until_chapter) "
      "VALUES (1,'势力',5,'弟子',0,101,102)");
  auto ahead = add_plan(plan(1, "身份", "掌门", "set", 105));
  // Ordinal 40 is beyond the chapters of this book, so the plan keeps its ordinal and has no
  // chapter that could be written yet.
  auto by_ordinal = add_plan(plan(1, "年龄", "十八", "set", nullptr, nullptr, 40));
  auto nothing_to_end = add_plan(plan(1, "势力", "弟子", "end", 103, 5));
  // Not stored through add_plan. The case below gives it id 999, which no plan has.
  auto no_target = plan(1, "身份", "x", "end", 103);
  auto good = add_plan(plan(1, "外号", "阿远", "set", 102));
  Json changed = good;
  changed["note"] = "改过";
  Json unnamed = good;
  unnamed["id"] = nullptr;
  // Taken after the add_plan calls above, because those do write to the book.
  const auto b = bytes();
  const std::string stale = "这项内容已经改动，请重新打开后再试";
  struct Case {
    const char* what;
    Json plan;
    std::string text;
  } cases[] = {
      {"chapter not written", ahead, "写到计划章后可以记为事实"},
      {"anchored by ordinal", by_ordinal, "写到计划章后可以记为事实"},
      {"no link to end", nothing_to_end, "该章没有可结束的关联，请检查对象和开始章"},
      {"changed since", changed, stale},
      {"no id", unnamed, stale},
      {"not stored",
       [&] {
         Json p = no_target;
         p["id"] = 999;
         return p;
       }(),
       stale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    refused(fulfil(c.plan), c.text, b);
  }
  // `good` could be fulfilled in draft 1, as its chapter 102 lies before the last written one, so
  // the refusal is due to the draft alone.
  refused(fulfil(good, 2), "当前打开的作品或稿件已经切换，这次操作已取消", b);
}

class MovedSettingsCommands : public FactEditCommands {};

// Of the six rows three are listed. Row 3 is not moved, row 4 belongs to a deleted card and row 5
// is dated to a deleted chapter.
TEST_F(MovedSettingsCommands, ListsMovedFactsOfLiveChaptersAndCardsAndClearsThem) {
  side(
      "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,moved_unimplemented) "
      "VALUES (1,1,'身份','剑客',0,101,1),(2,2,'身份','医者',0,103,1),(3,1,'年龄','十七',1,102,0),"
      "(4,5,'宗旨','守山',0,101,1),(5,1,'外号','阿远',2,104,1);"
      "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,"
      "moved_unimplemented) VALUES (6,1,'势力',3,'',0,101,1);"
      "UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=5;"
      "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=104");
  auto moved = call("chapter_settings_moved", {{"draftId", 1}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  // The entries follow the chapters, and in chapter 101 the field comes before the link. The link
  // has an empty label and shows the name of its target as the value.
  EXPECT_EQ(moved.value, Json::parse(R"([
    {"kind":"field","id":1,"chapterId":101,"entityId":1,"name":"林远","key":"身份","value":"剑客","moved":true},
    {"kind":"link","id":6,"chapterId":101,"entityId":1,"name":"林远","key":"势力","value":"青云宗","moved":true},
    {"kind":"field","id":2,"chapterId":103,"entityId":2,"name":"苏晚","key":"身份","value":"医者","moved":true}])"));
  EXPECT_EQ(call("chapter_settings_moved", {{"draftId", 2}}).value, Json::array());

  // A field and a link may have the same id, so the kind is needed to name the row. The chapter
  // must be the one the row is dated to.
  auto done =
      call("chapter_setting_implemented", {{"kind", "link"}, {"id", 6}, {"chapterId", 101}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  // Success answers null, and the list then shrinks from three entries to two.
  EXPECT_EQ(done.value, nullptr);
  EXPECT_EQ(call("chapter_settings_moved", {{"draftId", 1}}).value.size(), 2u);

  const auto b = bytes();
  // The fact has moved on since the page read it.
  refused(call("chapter_setting_implemented", {{"kind", "field"}, {"id", 1}, {"chapterId", 102}}),
          "这项内容已经改动，请重新打开后再试", b);
  // These kinds can be read as arguments but name nothing that can be marked here, so they get a
  // text for the user. "row" below is no known kind and fails in reading, with an error that names
  // `plan` among others.
  for (const char* kind : {"fieldEnd", "linkEnd", "plan"})
    refused(call("chapter_setting_implemented", {{"kind", kind}, {"id", 1}, {"chapterId", 101}}),
            "章节顺序已经变了，请重试", b);
  auto bad = call("chapter_setting_implemented", {{"kind", "row"}, {"id", 1}, {"chapterId", 101}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("`plan`"), std::string::npos) << bad.value.dump();
  EXPECT_EQ(bytes(), b);
}

// Only the unit word changes: 章 for 1 and 集 for 2.
TEST(FactEditTexts, UnitWordFollowsTheDraft) {
  EXPECT_EQ(unwritten_chapter_text(1), "这一章还没写，请改为计划");
  EXPECT_EQ(unwritten_chapter_text(2), "这一集还没写，请改为计划");
}

}  // namespace
}  // namespace quillstead::facts
