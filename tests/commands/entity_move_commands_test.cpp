// Moving cards and undoing the move through the whole application on a real
// book file: the answer as the page receives it, the undo record sent back
// unchanged through the bridge, and refusals that answer their text and leave
// the book file byte for byte as it was.
#include <gtest/gtest.h>

#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using nlohmann::json;

// create, call, side, bytes and book come from the base class. Moves go through call, while side
// prepares parent links directly in the file.
class EntityMoveCommands : public testing::BookCommandsTest {
 protected:
  // Builds a hierarchy destination: kind is the placement relative to the target card, such as
  // "below" or "above".
  json drop(const char* kind, std::int64_t target, bool solo) {
    return {{"kind", "hierarchy"},
            {"placement", {{"kind", kind}, {"targetId", target}}},
            {"solo", solo}};
  }
  // One entry per card as id:parent:type, for example "1:-:person 2:1:person". ifnull is needed
  // because joining with NULL would make the whole entry NULL, and the fixed order lets two
  // snapshots be compared as text.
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
  // With the next update this builds the chain elder, hero, son. The rival stands alone.
  side("UPDATE entities SET parent_id=" + std::to_string(hero) +
       " WHERE id=" + std::to_string(son));
  side("UPDATE entities SET parent_id=" + std::to_string(elder) +
       " WHERE id=" + std::to_string(hero));
  const std::string start = parents();

  auto dragged =
      call("move_entities", {{"sources", json::array({{{"id", hero}, {"type", "person"}}})},
                             {"destination", drop("below", rival, false)}});
  ASSERT_TRUE(dragged.ok) << dragged.value.dump();
  std::vector<std::string> keys;
  // Counts the top-level keys, so a field added to the answer or dropped from it fails here even
  // if no other check names it.
  for (auto it = dragged.value.begin(); it != dragged.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 5u);
  // Only the dragged hero is listed, not the son who hangs below him.
  EXPECT_EQ(dragged.value["movedIds"], json::array({hero}));
  EXPECT_EQ(dragged.value["canSwitchMode"], true);
  EXPECT_EQ(dragged.value["undo"]["modeAlternative"].size(), 2u);

  // A type move of the rival, whose subordinate now is the hero.
  auto converted =
      call("move_entities", {{"sources", json::array({json::array({rival, "person"})})},
                             {"destination", {{"kind", "type"}, {"type", "place"}}}});
  ASSERT_TRUE(converted.ok) << converted.value.dump();
  EXPECT_EQ(converted.value["changedTypes"], 1);
  // The hero had come under the rival through the drag. Changing the rival's type cuts that link,
  // and the record keeps it so that the undo can put it back.
  EXPECT_EQ(converted.value["undo"]["detached"],
            json::array({{{"id", hero}, {"parentId", rival}}}));
  EXPECT_FALSE(converted.value.contains("canSwitchMode"));

  // Undone newest first, as the page does; each answers the member ids.
  auto back = call("undo_entity_move", {{"undo", converted.value["undo"]}});
  ASSERT_TRUE(back.ok) << back.value.dump();
  EXPECT_EQ(back.value, json::array({rival}));
  // This record describes the state right after the drag, so the type change has to be undone
  // before it.
  auto first = call("undo_entity_move", {{"undo", dragged.value["undo"]}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  // The snapshot covers parents and types of all cards, so both moves must be fully reversed.
  EXPECT_EQ(parents(), start);

  // The same record again is stale; the file does not change.
  auto file = bytes();
  // The first undo has already changed the cards, so they no longer match what the record says the
  // drag left.
  auto again = call("undo_entity_move", {{"undo", dragged.value["undo"]}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "相关设定已有新改动，无法撤销这次拖放");
  EXPECT_EQ(bytes(), file);
}

TEST_F(EntityMoveCommands, RefusalsAnswerTheirTextAndLeaveTheFileAsItWas) {
  auto hero = create("person", "林远");
  auto rival = create("person", "苏晚");
  const json one = json::array({{{"id", hero}, {"type", "person"}}});
  const json two =
      json::array({{{"id", hero}, {"type", "person"}}, {{"id", rival}, {"type", "person"}}});
  // Well formed but empty. It passes the argument checks and is refused only by the command's own
  // rules.
  const json record = {
      {"members", json::array()}, {"detached", json::array()}, {"links", json::array()}};
  struct Case {
    const char* cmd;
    json args;
    std::string text;
  };
  // The first three requests have valid arguments and are refused for what they ask: two cards in
  // one hierarchy move, redo together with switchMode, and an undo of nothing. The last three fail
  // on the shape of the arguments: an unknown kind, an extra field and a missing key.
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
         {{"members", json::array()},
          {"detached", json::array()},
          {"links", json::array()},
          {"owner", 1}}}},
       "invalid args `undo` for command `undo_entity_move`: unknown field `owner`, expected one of "
       "`members`, `detached`, `links`, `modeAlternative`"},
      {"undo_entity_move", json::object(), "command undo_entity_move missing required key undo"},
  };
  for (const auto& c : cases) {
    // Taken anew before each case, so a changed file is blamed on the case that changed it.
    auto file = bytes();
    auto r = call(c.cmd, c.args);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.value, c.text);
    EXPECT_EQ(bytes(), file) << c.text;
  }
}

}  // namespace
}  // namespace quillstead::commands
