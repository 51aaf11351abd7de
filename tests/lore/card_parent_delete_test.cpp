// A card's parent and the soft deletion of cards on a real book file: every
// refused parent choice with its text and an untouched book, the parent
// answer, and deletions and restores that keep everything of a card but
// `deleted_at`, with the mention index following in the same transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lore/card_delete.h"
#include "lore/card_parent.h"
#include "lore/card_reader.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::rows_of;
using testing::text_of;

class CardParentDelete : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn, "INSERT INTO custom_entity_types(sort,id,label) VALUES (1,'custom:法宝','法宝')");
    // 1 ← 2 ← 3 ← 4 (4 is soft-deleted, 5 hangs under it), a place, a
    // category card, and a deleted person.
    exec_ok(conn,
            "INSERT INTO entities(id,type,name,parent_id,deleted_at) VALUES "
            "(1,'person','林远',NULL,NULL),(2,'person','林父',1,NULL),(3,'person','林祖',2,NULL),"
            "(4,'person','林太祖',3,'2026-01-01T00:00:00Z'),(5,'person','林始祖',4,NULL),"
            "(6,'place','京城',NULL,NULL),(7,'custom:法宝','青锋剑',NULL,NULL),"
            "(8,'person','苏晚',NULL,'2026-01-02T00:00:00Z'),(9,'person','叶青',NULL,NULL)");
  }
  std::vector<std::string> state() {
    return testing::dump_tables(
        conn, {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
               "SELECT * FROM entity_fields ORDER BY id", "SELECT * FROM mentions ORDER BY rowid",
               "SELECT * FROM meta ORDER BY key"});
  }
  std::string parent_of(std::int64_t id) {
    auto rows = rows_of(conn, "SELECT parent_id FROM entities WHERE id=" + std::to_string(id));
    return rows.empty() ? "<none>" : rows[0];
  }
};

TEST_F(CardParentDelete, RefusedParentChoicesNameTheirReasonAndWriteNothing) {
  struct Case {
    std::int64_t card;
    std::int64_t parent;
    std::string text;
  } cases[] = {
      {9, 404, "找不到这个设定，它可能已被删除"},
      {9, 8, "找不到这个设定，它可能已被删除"},  // soft-deleted parent
      {9, 6, "上级只能是同一类的设定"},
      {9, 7, "上级只能是同一类的设定"},
      {9, 9, "不能把自己设为上级"},
      {1, 2, "不能把自己的下级设为上级"},
      {1, 3, "不能把自己的下级设为上级"},
      // Below the card only through the soft-deleted 4.
      {3, 5, "不能把自己的下级设为上级"},
      // The card is read first: a missing card wins over a bad parent.
      {404, 6, "找不到这个设定，它可能已被删除"},
      {8, 9, "找不到这个设定，它可能已被删除"},
  };
  auto before = state();
  for (const auto& c : cases) {
    auto r = set_entity_parent(conn, c.card, c.parent);
    ASSERT_FALSE(r.has_value()) << c.card << "→" << c.parent;
    EXPECT_EQ(r.error().text(), c.text) << c.card << "→" << c.parent;
    EXPECT_FALSE(conn.in_transaction());
  }
  EXPECT_EQ(state(), before);
}

TEST_F(CardParentDelete, ParentChangeAnswersTheLiveParentBefore) {
  auto moved = set_entity_parent(conn, 9, 3);
  ASSERT_TRUE(moved.has_value()) << moved.error().debug();
  EXPECT_EQ(*moved, std::nullopt);
  EXPECT_EQ(parent_of(9), "3");
  auto again = set_entity_parent(conn, 9, 3);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, 3);
  auto cleared = set_entity_parent(conn, 9, std::nullopt);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(*cleared, 3);
  EXPECT_EQ(parent_of(9), "NULL");

  // 5's stored parent is the deleted 4: it reads as none, and clearing
  // really clears, so restoring 4 no longer brings 5 back under it.
  auto orphan = set_entity_parent(conn, 5, std::nullopt);
  ASSERT_TRUE(orphan.has_value());
  EXPECT_EQ(*orphan, std::nullopt);
  EXPECT_EQ(parent_of(5), "NULL");
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(CardParentDelete, DeleteAndRestoreMoveOnlyDeletedAtAndTheMentions) {
  exec_ok(conn, "UPDATE chapters SET content='林远与叶青同行，林父目送。'");
  exec_ok(conn,
          "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort) VALUES "
          "(1,9,'关系',1,'师兄',0),(2,1,'关系',9,'师弟',0)");
  exec_ok(conn, "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'身份','剑客',0)");
  exec_ok(conn, "INSERT INTO entity_aliases(entity_id,alias) VALUES (1,'远哥')");
  ASSERT_TRUE(restore_entities(conn, std::vector<std::int64_t>{}).has_value());
  auto live = state();
  auto card = load_entity_card(conn, 1, true);
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM mentions WHERE entity_id=1"), 1);

  ASSERT_TRUE(delete_entity(conn, 1, json::Json(serialize_entity_card(*card))).has_value());
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM mentions WHERE entity_id=1"), 0);
  EXPECT_FALSE(load_entity_card(conn, 1, true).has_value());
  // The child shows at the top level while its parent is deleted.
  auto child = load_entity_card(conn, 2, false);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->parent_id, std::nullopt);
  auto when = text_of(conn, "SELECT deleted_at FROM entities WHERE id=1");

  auto twice = delete_entity(conn, 1, std::nullopt);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().text(), "找不到这个设定，它可能已被删除");
  EXPECT_EQ(text_of(conn, "SELECT deleted_at FROM entities WHERE id=1"), when);
  auto live_restore = restore_entity(conn, 9);
  ASSERT_FALSE(live_restore.has_value());
  EXPECT_EQ(live_restore.error().text(), "找不到这个设定，它可能已被删除");

  ASSERT_TRUE(restore_entity(conn, 1).has_value());
  EXPECT_EQ(state(), live);
  auto back = load_entity_card(conn, 1, true);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, *card);
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(CardParentDelete, AStaleGuardRefusesTheDeletion) {
  auto seen = load_entity_card(conn, 9, true);
  ASSERT_TRUE(seen.has_value());
  auto json_seen = json::Json(serialize_entity_card(*seen));
  exec_ok(conn, "UPDATE entities SET notes='后来写的' WHERE id=9");
  auto before = state();
  auto r = delete_entity(conn, 9, json_seen);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "设定卡已经被修改，请重新查看");
  EXPECT_EQ(state(), before);
  // The guard of a card deleted meanwhile says so instead.
  auto gone = delete_entity(conn, 8, json_seen);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().text(), "找不到这个设定，它可能已被删除");
  EXPECT_EQ(state(), before);
}

TEST_F(CardParentDelete, GroupCommandsPassOverIdsWithNothingToDo) {
  auto first = text_of(conn, "SELECT deleted_at FROM entities WHERE id=8");
  ASSERT_TRUE(delete_entities(conn, std::vector<std::int64_t>{9, 8, 404, 9, 6}).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT id FROM entities WHERE deleted_at IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"4", "6", "8", "9"}));
  EXPECT_EQ(text_of(conn, "SELECT deleted_at FROM entities WHERE id=8"), first);
  ASSERT_TRUE(restore_entities(conn, std::vector<std::int64_t>{6, 404, 1, 8}).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT id FROM entities WHERE deleted_at IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"4", "9"}));
}

TEST_F(CardParentDelete, AFailedRebuildTakesTheWholeGroupBack) {
  exec_ok(conn, "UPDATE chapters SET content='叶青见了苏晚'");
  ASSERT_TRUE(restore_entities(conn, std::vector<std::int64_t>{}).has_value());
  auto before = state();
  exec_ok(conn,
          "CREATE TEMP TRIGGER no_mentions BEFORE INSERT ON mentions "
          "BEGIN SELECT RAISE(ABORT, '写不进提及'); END");
  // Both restores run before the rebuild writes the restored 苏晚's hit and
  // meets the trigger; neither may remain.
  auto r = restore_entities(conn, std::vector<std::int64_t>{8, 4});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "读写书籍文件时出错：写不进提及");
  EXPECT_FALSE(conn.in_transaction());
  exec_ok(conn, "DROP TRIGGER temp.no_mentions");
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace quillstead::lore
