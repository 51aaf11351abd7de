// The parent, type change, undo, deletion and restore commands through the
// whole application on a real book file: answers as the page receives them,
// the undo record making its way back through the bridge, and refusals that
// answer their text and leave the book file byte for byte as it was.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;

// Adds nothing to the base fixture. The derived class gives these tests a suite name of their own,
// while create, call, side, bytes and the other helpers come from BookCommandsTest.
class LoreTypeCommands : public testing::BookCommandsTest {
 protected:
};

// Round trip of one type change: the card's own field and another card's link to it are both lost
// by the change, and both must come back from the undo record alone.
TEST_F(LoreTypeCommands, ATypeChangeComesBackThroughItsUndoRecord) {
  auto person = create("person", "林远");
  auto faction = create("faction", "青云门");
  auto id = std::to_string(person);
  // The field and the link are written as rows with SQL, so the test fixes exactly what the type
  // change finds. The link belongs to the faction and points at the person.
  side("INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (" + id + ",'身份','剑客',0)");
  side("INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES (" +
       std::to_string(faction) + ",'成员'," + id + ",'弟子',0)");
  // Taken after both rows are in, because the undo is later compared with this whole answer.
  auto before = call("get_entity", {{"entityId", person}});
  ASSERT_TRUE(before.ok);

  auto changed = call("change_entity_type", {{"entityId", person}, {"kind", "place"}});
  ASSERT_TRUE(changed.ok) << changed.value.dump();
  EXPECT_EQ(changed.value["entity"]["type"], "place");
  // The field row becomes a line of the notes: key 身份 and value 剑客 joined by a full-width colon.
  EXPECT_EQ(changed.value["entity"]["notes"], "身份：剑客");
  // The one link from the faction is removed and counted, and the undo record must carry it, or
  // nothing could put it back.
  EXPECT_EQ(changed.value["backlinksRemoved"], 1);
  EXPECT_EQ(changed.value["undo"]["links"].size(), 1u);

  auto undone = call("undo_entity_type_change", {{"undo", changed.value["undo"]}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  // Comparing the whole answer covers type, notes, fields and parent at once. The link is held by
  // the other card, so the faction is asked for it separately.
  EXPECT_EQ(undone.value, before.value);
  EXPECT_EQ(call("get_entity", {{"entityId", faction}}).value["links"].size(), 1u);

  // Replayed after the card was edited, the record is stale.
  auto again = call("change_entity_type", {{"entityId", person}, {"kind", "item"}});
  ASSERT_TRUE(again.ok);
  side("UPDATE entities SET notes='新写的' WHERE id=" + id);
  // Read after the edit to the notes, so a difference can only come from the refused undo.
  auto file = bytes();
  auto stale = call("undo_entity_type_change", {{"undo", again.value["undo"]}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "相关设定已有新改动，无法撤销这次类型修改");
  EXPECT_EQ(bytes(), file);
}

// Only a record this book handed out undoes a type change, once: its "before"
// half altered, one made up from the current rows of a card never changed,
// one naming a card deleted since, the genuine one again once used and one
// from before a draft switch are each refused with the file untouched.
TEST_F(LoreTypeCommands, AnUndoHonoursOnlyARecordThisBookHandedOutOnce) {
  // Each card has one part: person gets the genuine record, elder is a false parent, town is not
  // changed at all, gone is deleted and inn is changed before the draft switch.
  auto person = create("person", "林远");
  auto elder = create("person", "林父");
  auto town = create("place", "小镇");
  auto gone = create("place", "旧城");
  auto inn = create("place", "客栈");
  side("INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (" + std::to_string(person) +
       ",'身份','剑客',0)");
  // Uses EXPECT because a gtest ASSERT returns without a value and so can't stand in a lambda that
  // returns the record.
  auto change = [&](std::int64_t id, const char* kind) {
    auto a = call("change_entity_type", {{"entityId", id}, {"kind", kind}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value["undo"];
  };
  // The order matters: this record must be made before the switch and the person's record after
  // it, or the genuine one would be refused as well.
  const Json before_switch = change(inn, "item");
  leave_draft_and_return();
  ASSERT_TRUE(call("delete_entity", {{"entityId", gone}}).ok);
  const auto before = call("get_entity", {{"entityId", person}}).value;
  const Json undo = change(person, "place");

  // Takes the record by value, so the genuine one stays as it was handed out. update replaces only
  // the named top-level keys; the rest, "after" included, remains genuine.
  auto altered = [&](Json record, const Json& changes) {
    record.update(changes);
    return record;
  };
  // The "after" half describes the town as it stands, a place with no parent and empty notes, so
  // comparing that half with the rows finds nothing wrong. The refusal has to come from the record
  // not having been handed out.
  const Json made_up = {{"entityId", town},
                        {"type", "item"},
                        {"notes", "伪造的笔记"},
                        {"fields", Json::array()},
                        {"parentId", nullptr},
                        {"children", Json::array()},
                        {"links", Json::array()},
                        {"after", {{"type", "place"}, {"parentId", nullptr}, {"notes", ""}}}};
  const std::string refused = "相关设定已有新改动，无法撤销这次类型修改";
  const std::string gone_text = "找不到这个设定，它可能已被删除";
  const struct {
    const char* what;
    Json record;
    // A reference to one of the two strings above, which must outlive the table.
    const std::string& text;
  } forged[] = {
      {"into another type with other notes",
       altered(undo, {{"type", "item"}, {"notes", "伪造的笔记"}}), refused},
      {"with other fields",
       altered(undo, {{"fields", Json::array({{{"key", "身份"}, {"value", "伪造"}}})}}), refused},
      {"under another parent", altered(undo, {{"parentId", elder}}), refused},
      {"made up from the current rows", made_up, refused},
      {"naming a card deleted since", altered(undo, {{"entityId", gone}}), gone_text},
      {"from before a draft switch", before_switch, refused},
  };
  // Queries anew at each call and gives one text per card, such as id:place:notes, in id order so
  // that two results can be compared directly.
  const auto rows = [&] {
    return testing::rows_of(book, "SELECT id||':'||type||':'||notes FROM entities ORDER BY id");
  };
  // Taken after the genuine change, so the person is already listed as a place here.
  const auto stored = rows();
  for (const auto& f : forged)
    expect_refused(f.what, "undo_entity_type_change", {{"undo", f.record}}, f.text);
  EXPECT_EQ(rows(), stored);

  // Run after the forgeries on purpose: success shows that the refused attempts for the same card
  // did not use up the genuine record.
  auto undone = call("undo_entity_type_change", {{"undo", undo}});
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value, before);
  expect_refused("used twice", "undo_entity_type_change", {{"undo", undo}}, refused);
}

TEST_F(LoreTypeCommands, ParentDeleteAndRestoreAnswerAsThePageExpects) {
  auto elder = create("person", "林父");
  auto child = create("person", "林远");
  auto set = call("set_entity_parent", {{"entityId", child}, {"parentId", elder}});
  ASSERT_TRUE(set.ok) << set.value.dump();
  // The answer is the parent the card had before the call: null here as the child had none, and
  // the elder's id when the parent is cleared next.
  EXPECT_EQ(set.value, nullptr);
  auto cleared = call("set_entity_parent", {{"entityId", child}, {"parentId", nullptr}});
  EXPECT_EQ(cleared.value, elder);
  // Sets the parent again so that deleting the elder has a child to detach.
  ASSERT_TRUE(call("set_entity_parent", {{"entityId", child}, {"parentId", elder}}).ok);

  auto seen = call("get_entity", {{"entityId", elder}});
  // "expected" carries the card as last read. It still matches here, so the deletion goes through;
  // a stale one is refused in the next test.
  auto deleted = call("delete_entity", {{"entityId", elder}, {"expected", seen.value}});
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(deleted.value, nullptr);
  EXPECT_EQ(call("get_entity", {{"entityId", child}}).value["parentId"], nullptr);
  // No card was created with id 404, yet the batch succeeds and restores the elder, which also
  // gives the child its parent back.
  ASSERT_TRUE(call("restore_entities", {{"entityIds", Json::array({elder, 404})}}).ok);
  EXPECT_EQ(call("get_entity", {{"entityId", child}}).value["parentId"], elder);
  // The child is listed twice, and the repeated id must not make the batch fail on a card it has
  // just deleted.
  ASSERT_TRUE(call("delete_entities", {{"entityIds", Json::array({child, elder, child})}}).ok);
  EXPECT_EQ(call("list_entities", Json::object()).value, Json::array());
  ASSERT_TRUE(call("restore_entity", {{"entityId", child}}).ok);
}

TEST_F(LoreTypeCommands, RefusalsAnswerTheirTextAndLeaveTheFileAsItWas) {
  auto elder = create("person", "林父");
  auto child = create("person", "林远");
  auto place = create("place", "京城");
  auto gone = create("person", "苏晚");
  auto town = create("place", "小镇");
  ASSERT_TRUE(call("set_entity_parent", {{"entityId", child}, {"parentId", elder}}).ok);
  ASSERT_TRUE(call("delete_entity", {{"entityId", gone}}).ok);
  // Read before the notes are edited below, which makes it the stale "expected" of a delete_entity
  // row.
  auto seen = call("get_entity", {{"entityId", place}});
  side("UPDATE entities SET notes='改过' WHERE id=" + std::to_string(place));
  // From here on the card named place is an item. The table relies on it only as a parent of
  // another type and as a card with a genuine undo record.
  auto made = call("change_entity_type", {{"entityId", place}, {"kind", "item"}});
  ASSERT_TRUE(made.ok);
  Json forged = made.value["undo"];
  // Two spoiled copies of a genuine record: one names a deleted card and is refused by lookup, the
  // other has a key too many and is refused while the arguments are read.
  forged["entityId"] = gone;
  Json unknown = made.value["undo"];
  unknown["extra"] = 1;
  const std::string moved = "invalid args `moveUnder` for command `change_entity_type`: ";

  // Taken once all setup is done and compared after the whole table, so a write by any one refusal
  // shows.
  auto before = bytes();
  struct Case {
    std::string cmd;
    Json args;
    // Passed to call as the draft the page believes is open. Rows with 1 reach their own refusal;
    // rows with 2 or 3 get the switched-draft text although their arguments read.
    std::int64_t draft;
    std::string text;  // a prefix for argument errors
  } cases[] = {
      {"set_entity_parent",
       {{"entityId", elder}, {"parentId", child}},
       1,
       "不能把自己的下级设为上级"},
      {"set_entity_parent",
       {{"entityId", child}, {"parentId", place}},
       1,
       "上级只能是同一类的设定"},
      {"set_entity_parent",
       {{"entityId", child}, {"parentId", gone}},
       1,
       "找不到这个设定，它可能已被删除"},
      {"set_entity_parent",
       {{"entityId", gone}, {"parentId", elder}},
       1,
       "找不到这个设定，它可能已被删除"},
      {"delete_entity", {{"entityId", gone}}, 1, "找不到这个设定，它可能已被删除"},
      {"delete_entity",
       {{"entityId", place}, {"expected", seen.value}},
       1,
       "设定卡已经被修改，请重新查看"},
      {"restore_entity", {{"entityId", elder}}, 1, "找不到这个设定，它可能已被删除"},
      {"change_entity_type",
       {{"entityId", elder}, {"kind", "Person"}},
       1,
       "不认识的设定类型：Person"},
      {"change_entity_type",
       {{"entityId", gone}, {"kind", "place"}},
       1,
       "找不到这个设定，它可能已被删除"},
      {"change_entity_type",
       {{"entityId", child},
        {"kind", "place"},
        {"moveUnder", {{"parentId", place}, {"fromType", "place"}}}},
       1,
       "拖动的设定类型已经变了，请重新拖放"},
      {"change_entity_type",
       {{"entityId", child}, {"kind", "place"}, {"moveUnder", {{"parentId", place}}}},
       1,
       moved},
      {"undo_entity_type_change", {{"undo", forged}}, 1, "找不到这个设定，它可能已被删除"},
      {"undo_entity_type_change", {{"undo", unknown}}, 1, "invalid args `undo`"},
      {"change_entity_type",
       {{"entityId", child}, {"kind", "place"}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"delete_entities",
       {{"entityIds", Json::array({child})}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"restore_entities",
       {{"entityIds", Json::array({gone})}},
       3,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"undo_entity_type_change",
       {{"undo", made.value["undo"]}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args, c.draft);
    EXPECT_FALSE(a.ok) << c.cmd << " " << c.args.dump();
    // Stops the test here, since reading a non-string as std::string below would throw.
    ASSERT_TRUE(a.value.is_string()) << a.value.dump();
    EXPECT_TRUE(a.value.get<std::string>().starts_with(c.text))
        << c.cmd << " " << c.args.dump() << " → " << a.value.dump();
  }
  EXPECT_EQ(bytes(), before);
  // The array form of the move is read like the object.
  auto as_array =
      call("change_entity_type",
           {{"entityId", child}, {"kind", "place"}, {"moveUnder", Json::array({town, "person"})}});
  // The entries stand for parentId and fromType in that order. The move works because the child is
  // still a person and the town is of the new type, place.
  ASSERT_TRUE(as_array.ok) << as_array.value.dump();
  EXPECT_EQ(as_array.value["entity"]["parentId"], town);
}

}  // namespace
}  // namespace quillstead::commands
