// What the card reader leaves out of a card: a parent that is not live, and
// everything of the notes when the card is read without them, which also
// keeps a card with a damaged biography readable for prompts.
#include "lore/card_reader.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"

namespace quillstead::lore {
namespace {

using testing::exec_ok;

class CardReader : public testing::FixtureBook {};

TEST_F(CardReader, AParentCountsOnlyWhileItIsLive) {
  exec_ok(conn,
          "INSERT INTO entities(id,type,name) VALUES (1,'place','京城');"
          "INSERT INTO entities(id,type,name,parent_id) VALUES (2,'place','东市',1)");
  const auto parent = [&](std::int64_t id) {
    auto c = load_entity_card(conn, id, true);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().debug());
    return c ? serialize_entity_card(*c)["parentId"] : json::OrderedJson("unread");
  };
  EXPECT_EQ(parent(2), 1);
  exec_ok(conn, "UPDATE entities SET deleted_at='x' WHERE id=1");
  EXPECT_TRUE(parent(2).is_null());
}

TEST_F(CardReader, WithoutNotesTheNotesPartsAreEmptyAndNeverRead) {
  exec_ok(conn,
          "INSERT INTO entities(id,type,name,notes,biography_json) VALUES "
          R"((1,'person','林远','旧事','{"fear":"黑"}'),(2,'place','京城','城记',NULL))");
  struct Case {
    std::int64_t id;
    bool full;
    const char* want;  // the card's JSON up to "source"
  } cases[] = {
      {1, false, R"({"biography":null,"id":1,"type":"person","name":"林远","notes":"",)"},
      {2, false, R"({"biography":null,"id":2,"type":"place","name":"京城","notes":"",)"},
      {2, true, R"({"biography":null,"id":2,"type":"place","name":"京城","notes":"城记",)"},
  };
  for (const auto& c : cases) {
    auto card = load_entity_card(conn, c.id, c.full);
    ASSERT_TRUE(card.has_value()) << card.error().debug();
    EXPECT_TRUE(entity_card_json(*card).starts_with(c.want)) << entity_card_json(*card);
  }
  // A biography that cannot be read stops a read with notes only.
  exec_ok(conn, R"(UPDATE entities SET biography_json='{"fear":' WHERE id=1)");
  auto full = load_entity_card(conn, 1, true);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().text(), "无法读取人物小传");
  auto brief = load_entity_card(conn, 1, false);
  ASSERT_TRUE(brief.has_value()) << brief.error().debug();
  EXPECT_EQ(brief->name, "林远");
}

}  // namespace
}  // namespace quillstead::lore
