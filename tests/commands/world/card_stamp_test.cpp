// What the board's card stamp covers on a real book: each change to the live
// cards' identity, names, parents or notes moves it; fields, links, the
// biography and deleted cards' notes leave it.
#include <gtest/gtest.h>

#include "lore/catalogue.h"
#include "support/fixture_book.h"
#include "world/world_state.h"

namespace quillstead::world {
namespace {

using testing::exec_ok;

class CardStamp : public testing::FixtureBook {
 protected:
  void SetUp() override {
    // Cards 1 to 3 are live and card 4 is deleted but still has notes. Card 2 sits under card 1,
    // card 1 has an alias and card 3 comes from the AI, so the cases below have a parent, an alias
    // and a source to change.
    exec_ok(
        conn,
        "INSERT INTO entities(id,type,name,notes,source) VALUES (1,'place','京城','城记','manual'),"
        "(2,'place','西市','','manual'),(3,'person','林远','','ai'),(4,'item','旧剑','剑记','"
        "manual');"
        "UPDATE entities SET parent_id=1 WHERE id=2;"
        "UPDATE entities SET deleted_at=1 WHERE id=4;"
        "INSERT INTO entity_aliases(entity_id,alias) VALUES (1,'帝都')");
  }
  // Loads the catalogue afresh on each call and over the fixture's own connection, so a stamp
  // taken inside an open transaction sees its uncommitted changes.
  std::string stamp() {
    auto cards = lore::load_entity_catalogue(conn);
    EXPECT_TRUE(cards);
    auto s = world_card_stamp(conn, *cards);
    EXPECT_TRUE(s);
    return s ? *s : "";
  }
};

TEST_F(CardStamp, MovesWithWhatTheBoardShows) {
  const std::string before = stamp();
  ASSERT_EQ(before.size(), 64u);
  // A second call on unchanged rows must agree, otherwise every "moves" case below would pass for
  // no reason.
  EXPECT_EQ(stamp(), before);
  struct Case {
    const char* what;
    const char* sql;
    bool moves;
  };
  const Case cases[] = {
      {"rename", "UPDATE entities SET name='帝京' WHERE id=1", true},
      {"alias added", "INSERT INTO entity_aliases(entity_id,alias) VALUES (3,'阿远')", true},
      {"alias removed", "DELETE FROM entity_aliases WHERE entity_id=1", true},
      {"type", "UPDATE entities SET type='faction' WHERE id=3", true},
      {"source", "UPDATE entities SET source='manual' WHERE id=3", true},
      {"notes", "UPDATE entities SET notes='城记二' WHERE id=1", true},
      {"parent", "UPDATE entities SET parent_id=NULL WHERE id=2", true},
      {"parent deleted", "UPDATE entities SET deleted_at=1 WHERE id=1", true},
      {"card deleted", "UPDATE entities SET deleted_at=1 WHERE id=3", true},
      {"card restored", "UPDATE entities SET deleted_at=NULL WHERE id=4", true},
      {"card created",
       "INSERT INTO entities(type,name,notes,source) VALUES ('rule','宵禁','','manual')", true},
      {"field", "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'地位','都城',0)",
       false},
      {"link",
       "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES (3,'住处',1,'',0)",
       false},
      {"biography", R"(UPDATE entities SET biography_json='{"rows":[]}' WHERE id=3)", false},
      {"a deleted card's notes", "UPDATE entities SET notes='' WHERE id=4", false},
  };
  for (const auto& c : cases) {
    // Each case is rolled back, so it is compared from the same starting rows. Were the rename to
    // stay, the later "field" case would differ from the first stamp and look as if it had moved
    // it.
    exec_ok(conn, "BEGIN");
    exec_ok(conn, c.sql);
    EXPECT_EQ(stamp() != before, c.moves) << c.what;
    exec_ok(conn, "ROLLBACK");
  }
  // The same live cards give the same stamp however they were reached.
  exec_ok(conn, "UPDATE entities SET name='帝京' WHERE id=1");
  exec_ok(conn, "UPDATE entities SET name='京城' WHERE id=1");
  EXPECT_EQ(stamp(), before);
}

TEST_F(CardStamp, TheStateAsTextIsTheStateValueWritten) {
  exec_ok(conn,
          "UPDATE entities SET name='京\t\"城\\'||char(1) WHERE id=1;"
          R"(INSERT INTO world VALUES(1,4,'{"z":1,"map":{"w":1.5e3},"a":["\u00e9"]}');)"
          R"(INSERT INTO world_sims VALUES('s1','{"version":1, "id":"s1"}'))");
  auto value = load_world_context(conn);
  // The head of 5 is reported by head() and must not show up in text(), which is compared whole
  // below.
  auto text = load_world_context_text(conn, 5);
  ASSERT_TRUE(value && text);
  EXPECT_EQ(text->head(), 5u);
  EXPECT_EQ(std::string(text->text()), json::compact_text(*value));

  // 7 is valid JSON but no map document, so the refusal does not depend on a parse error.
  exec_ok(conn, "UPDATE world SET document='7'");
  auto refused = load_world_context_text(conn);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "地图无法读取，请检查书籍备份。");
}

}  // namespace
}  // namespace quillstead::world
