// Moving cards and undoing the move through the whole application on a real
// book file: the answer as the page receives it, the undo record sent back
// unchanged through the bridge, and refusals that answer their text and leave
// the book file byte for byte as it was.
#include <gtest/gtest.h>

#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using json::Json;

class EntityMoveCommands : public testing::BookCommandsTest {
 protected:
  Json drop(const char* kind, std::int64_t target, bool solo) {
    return {{"kind", "hierarchy"},
            {"placement", {{"kind", kind}, {"targetId", target}}},
            {"solo", solo}};
  }
  std::string parents() {
    return testing::joined(
        testing::rows_of(book,
                         "SELECT id||':'||ifnull(parent_id,'-')||':'||type FROM entities "
                         "ORDER BY id"),
        " ");
  }
};

TEST_F(EntityMoveCommands, ADragAndATypeChangeAreUndoneFromTheRecordsThePageKept) {
  auto elder = create("person", "林父");
  auto hero = create("person", "林远");
  auto son = create("person", "林小远");
  auto rival = create("person", "苏晚");
  side("UPDATE entities SET parent_id=" + std::to_string(hero) +
       " WHERE id=" + std::to_string(son));
  side("UPDATE entities SET parent_id=" + std::to_string(elder) +
       " WHERE id=" + std::to_string(hero));
  const std::string start = parents();

  auto dragged =
      call("move_entities", {{"sources", Json::array({{{"id", hero}, {"type", "person"}}})},
                             {"destination", drop("below", rival, false)}});
  ASSERT_TRUE(dragged.ok) << dragged.value.dump();
  std::vector<std::string> keys;
  for (auto it = dragged.value.begin(); it != dragged.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 5u);
  EXPECT_EQ(dragged.value["movedIds"], Json::array({hero}));
  EXPECT_EQ(dragged.value["canSwitchMode"], true);
  EXPECT_EQ(dragged.value["undo"]["modeAlternative"].size(), 2u);

  // A type move of the rival, whose subordinate now is the hero.
  auto converted =
      call("move_entities", {{"sources", Json::array({Json::array({rival, "person"})})},
                             {"destination", {{"kind", "type"}, {"type", "place"}}}});
  ASSERT_TRUE(converted.ok) << converted.value.dump();
  EXPECT_EQ(converted.value["changedTypes"], 1);
  EXPECT_EQ(converted.value["undo"]["detached"],
            Json::array({{{"id", hero}, {"parentId", rival}}}));
  EXPECT_FALSE(converted.value.contains("canSwitchMode"));

  // Undone newest first, as the page does; each answers the member ids.
  auto back = call("undo_entity_move", {{"undo", converted.value["undo"]}});
  ASSERT_TRUE(back.ok) << back.value.dump();
  EXPECT_EQ(back.value, Json::array({rival}));
  auto first = call("undo_entity_move", {{"undo", dragged.value["undo"]}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(parents(), start);

  // The same record again is stale; the file does not change.
  auto file = bytes();
  auto again = call("undo_entity_move", {{"undo", dragged.value["undo"]}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "相关设定已有新改动，无法撤销这次拖放");
  EXPECT_EQ(bytes(), file);
}

// Only a record this book handed out undoes a move, once, and the undo leaves
// it good for one redo: records made up from the current rows (a parent, a
// type and its notes), the genuine one with its "before" parent altered or
// naming a card deleted since, one from before a draft switch and each
// record used twice are refused with the file untouched.
TEST_F(EntityMoveCommands, OnlyARecordThisBookHandedOutIsUndoneOrRedone) {
  auto elder = create("person", "林父");
  auto hero = create("person", "林远");
  auto rival = create("person", "苏晚");
  auto drifter = create("person", "浪人");
  auto gone = create("person", "故人");
  auto town = create("place", "小镇");
  side("UPDATE entities SET parent_id=" + std::to_string(elder) +
       " WHERE id=" + std::to_string(hero));
  auto under = [&](std::int64_t id, std::int64_t parent, Json redo = nullptr) {
    Json args = {{"sources", Json::array({{{"id", id}, {"type", "person"}}})},
                 {"destination", {{"kind", "parent"}, {"parentId", parent}, {"type", "person"}}}};
    if (!redo.is_null()) args["redo"] = redo;
    return call("move_entities", args);
  };
  const Json before_switch = under(drifter, rival).value["undo"];
  leave_draft_and_return();
  ASSERT_TRUE(call("delete_entity", {{"entityId", gone}}).ok);
  auto moved = under(hero, rival);
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  const Json undo = moved.value["undo"];
  const std::string stood = parents();

  auto member = [](std::int64_t id, Json before, Json after, const char* from, const char* to,
                   Json conversion = nullptr) {
    return Json{{"id", id},           {"beforeParent", before}, {"afterParent", after},
                {"beforeType", from}, {"afterType", to},        {"conversion", conversion}};
  };
  auto record = [](Json members) {
    return Json{{"members", members}, {"detached", Json::array()}, {"links", Json::array()}};
  };
  auto before_parent = [&](std::int64_t parent) {
    auto r = undo;
    r["members"][0]["beforeParent"] = parent;
    return r;
  };
  const std::string refused = "相关设定已有新改动，无法撤销这次拖放";
  const struct {
    const char* what;
    Json record;
  } forged[] = {
      {"made up from the rows of a card never moved",
       record({member(rival, elder, nullptr, "person", "person")})},
      {"made up for a type change",
       record({member(
           town, nullptr, nullptr, "item", "place",
           {{"beforeNotes", "伪造的笔记"}, {"afterNotes", ""}, {"fields", Json::array()}})})},
      {"with another parent before", before_parent(drifter)},
      {"naming a card deleted since", before_parent(gone)},
      {"from before a draft switch", before_switch},
  };
  for (const auto& f : forged)
    expect_refused(f.what, "undo_entity_move", {{"undo", f.record}}, refused);
  EXPECT_EQ(parents(), stood);
  expect_refused("a redo of a move that stands", "move_entities",
                 {{"sources", Json::array({{{"id", hero}, {"type", "person"}}})},
                  {"destination", {{"kind", "parent"}, {"parentId", rival}, {"type", "person"}}},
                  {"redo", undo}},
                 "相关设定已有新改动，无法重做这次调整");

  auto back = call("undo_entity_move", {{"undo", undo}});
  ASSERT_TRUE(back.ok) << back.value.dump();
  EXPECT_EQ(back.value, Json::array({hero}));
  expect_refused("an undo used twice", "undo_entity_move", {{"undo", undo}}, refused);

  // The undone move's record does it again, once; the redo's own record undoes that.
  auto again = under(hero, rival, undo);
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(parents(), stood);
  EXPECT_EQ(under(hero, rival, undo).value, "相关设定已有新改动，无法重做这次调整");
  auto back_again = call("undo_entity_move", {{"undo", again.value["undo"]}});
  ASSERT_TRUE(back_again.ok) << back_again.value.dump();
  EXPECT_EQ(back_again.value, Json::array({hero}));
}

// A hierarchy drop's record switches its mode once; the switched move's own
// record is the one that undoes it.
TEST_F(EntityMoveCommands, ASwitchOfModeTakesOnlyTheRecordOfTheMoveThatStands) {
  auto hero = create("person", "林远");
  auto son = create("person", "林小远");
  auto rival = create("person", "苏晚");
  side("UPDATE entities SET parent_id=" + std::to_string(hero) +
       " WHERE id=" + std::to_string(son));
  const Json one = Json::array({{{"id", hero}, {"type", "person"}}});
  auto dragged =
      call("move_entities", {{"sources", one}, {"destination", drop("below", rival, false)}});
  ASSERT_TRUE(dragged.ok) << dragged.value.dump();
  ASSERT_EQ(dragged.value["canSwitchMode"], true);
  const Json record = dragged.value["undo"];
  auto forged = record;
  forged["members"][0]["beforeParent"] = son;
  const Json switch_to_solo = {{"sources", one}, {"destination", drop("below", rival, true)}};
  auto with = [&](const Json& r) {
    auto a = switch_to_solo;
    a["switchMode"] = r;
    return a;
  };
  const std::string refused = "相关设定已有新改动，无法撤销这次拖放";
  expect_refused("a switch of an altered record", "move_entities", with(forged), refused);

  auto switched = call("move_entities", with(record));
  ASSERT_TRUE(switched.ok) << switched.value.dump();
  expect_refused("a switch used twice", "move_entities", with(record), refused);
  expect_refused("an undo of the switched record", "undo_entity_move", {{"undo", record}}, refused);
  const Json solo = switched.value["undo"];
  auto redo_solo = switch_to_solo;
  redo_solo["redo"] = solo;
  // A hierarchy drop's redo is refused with the drop's own text.
  expect_refused("a redo of a drop that stands", "move_entities", redo_solo, refused);
  auto back = call("undo_entity_move", {{"undo", solo}});
  ASSERT_TRUE(back.ok) << back.value.dump();
  auto again = call("move_entities", redo_solo);
  ASSERT_TRUE(again.ok) << again.value.dump();
  expect_refused("a redo used twice", "move_entities", redo_solo, refused);
}

TEST_F(EntityMoveCommands, RefusalsAnswerTheirTextAndLeaveTheFileAsItWas) {
  auto hero = create("person", "林远");
  auto rival = create("person", "苏晚");
  const Json one = Json::array({{{"id", hero}, {"type", "person"}}});
  const Json two =
      Json::array({{{"id", hero}, {"type", "person"}}, {{"id", rival}, {"type", "person"}}});
  const Json record = {
      {"members", Json::array()}, {"detached", Json::array()}, {"links", Json::array()}};
  struct Case {
    const char* cmd;
    Json args;
    std::string text;
  };
  const Case cases[] = {
      {"move_entities",
       {{"sources", two}, {"destination", drop("below", rival, false)}},
       "请一次调整一个层级节点"},
      {"move_entities",
       {{"sources", one},
        {"destination", drop("above", rival, false)},
        {"redo", record},
        {"switchMode", record}},
       "请选重做或切换拖法"},
      {"undo_entity_move", {{"undo", record}}, "相关设定已有新改动，无法撤销这次拖放"},
      {"move_entities",
       {{"sources", one}, {"destination", {{"kind", "sideways"}}}},
       "invalid args `destination` for command `move_entities`: unknown variant `sideways`, "
       "expected one of `parent`, `top`, `type`, `hierarchy`"},
      {"undo_entity_move",
       {{"undo",
         {{"members", Json::array()},
          {"detached", Json::array()},
          {"links", Json::array()},
          {"owner", 1}}}},
       "invalid args `undo` for command `undo_entity_move`: unknown field `owner`, expected one of "
       "`members`, `detached`, `links`, `modeAlternative`"},
      {"undo_entity_move", Json::object(), "command undo_entity_move missing required key undo"},
  };
  for (const auto& c : cases) {
    auto file = bytes();
    auto r = call(c.cmd, c.args);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.value, c.text);
    EXPECT_EQ(bytes(), file) << c.text;
  }
}

}  // namespace
}  // namespace quillstead::commands
