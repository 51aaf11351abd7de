// The live cards' index on a real book file, and the note lines that links
// which cannot stay on a card turn into.
#include "results/entity_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_book.h"

namespace quillstead::ai::results {
namespace {

using testing::exec_ok;

class EntityIndexBook : public testing::FixtureBook {
 protected:
  void SetUp() override {
    // 2 and 5 are both 林默; 3's alias 林默 loses to the lower id as well;
    // 4 is deleted but keeps its link.
    exec_ok(conn,
            "INSERT INTO entities(id,type,name,deleted_at) VALUES "
            "(2,'person','林默',NULL),(3,'person','苏晚',NULL),(4,'person','旧人','2026-01-01'),"
            "(5,'place','林默',NULL),(6,'faction','青云门',NULL)");
    exec_ok(conn,
            "INSERT INTO entity_aliases(entity_id,alias) VALUES (3,'林默'),(3,'晚晚'),(4,'旧名')");
    exec_ok(conn,
            "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES "
            "(1,2,'角色定位','',0),(2,2,'身份','  ',1),(3,2,'性格','后写',5),(4,2,'性格','先写',2),"
            "(5,4,'性格','孤僻',0),(6,6,'角色定位','',0),(7,3,'身份','\t弟子',0)");
    exec_ok(conn,
            "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES "
            "(2,'势力',6,'',0),(4,'关系',2,'旧友',0)");
  }
};

TEST_F(EntityIndexBook, HoldsLiveNamesFieldsAndEveryLink) {
  auto index = load_entity_index(conn);
  ASSERT_TRUE(index) << index.error().debug();

  EXPECT_EQ(index->names.size(), 4u);  // 林默 苏晚 晚晚 青云门
  EXPECT_EQ(index->names.at("林默"), (IndexedCard{2, "林默", "person"}));
  EXPECT_EQ(index->names.at("晚晚"), (IndexedCard{3, "苏晚", "person"}));
  EXPECT_FALSE(index->names.contains("旧人"));
  EXPECT_FALSE(index->names.contains("旧名"));

  using Fields = std::unordered_map<std::string, std::string>;
  // SQLite's TRIM removes spaces only: a tab keeps 身份 of card 3.
  EXPECT_EQ(index->fields.at(2), (Fields{{"角色定位", ""}, {"性格", "先写"}}));
  EXPECT_EQ(index->fields.at(3), (Fields{{"身份", "\t弟子"}}));
  EXPECT_FALSE(index->fields.contains(4));
  EXPECT_FALSE(index->fields.contains(6));  // a blank 角色定位 counts for persons only

  EXPECT_EQ(index->links.size(), 2u);
  EXPECT_TRUE(index->links.contains({2, "势力", 6}));
  EXPECT_TRUE(index->links.contains({4, "关系", 2}));
  EXPECT_FALSE(index->links.contains({2, "关系", 6}));
}

TEST_F(EntityIndexBook, ADatabaseFailureReturnsNoIndex) {
  exec_ok(conn, "PRAGMA foreign_keys = OFF; DROP TABLE entity_links");
  auto index = load_entity_index(conn);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), AppError::Kind::Database);
}

TEST_F(EntityIndexBook, NamesResolveTrimmedAndTheConfirmationsOwnCardsWin) {
  auto index = load_entity_index(conn);
  ASSERT_TRUE(index);
  ConfirmNames made{{"苏晚", {40, "custom:法宝"}}};
  EXPECT_EQ(resolve_card_name({}, *index, "\u3000林默 \n"), (NamedCard{2, "person"}));
  EXPECT_EQ(resolve_card_name(made, *index, " 苏晚"), (NamedCard{40, "custom:法宝"}));
  EXPECT_EQ(resolve_card_name(made, *index, "晚晚"), (NamedCard{3, "person"}));
  EXPECT_EQ(resolve_card_name(made, *index, "旧人"), std::nullopt);
  EXPECT_EQ(resolve_card_name(made, *index, "  "), std::nullopt);
}

TEST(NoteLines, LinksGroupPerFieldIntoLinesAfterTheNotes) {
  auto records = group_links_as_text(
      {{"势力", "青云门", " 外门弟子 "}, {"关系", "林默", "师父"}, {"势力", "天机阁", "\u3000"}});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].key, "势力");
  EXPECT_EQ(records[0].value, "青云门（外门弟子）、天机阁");
  EXPECT_EQ(records[1].value, "林默（师父）");
  EXPECT_EQ(format_field_line(records[1]), "关系：林默（师父）");

  const std::string lines = "势力：青云门（外门弟子）、天机阁；关系：林默（师父）";
  EXPECT_EQ(append_lines_to_notes("性格孤僻 \u3000\n ", records), "性格孤僻\n" + lines);
  EXPECT_EQ(append_lines_to_notes(" \n", records), lines);
  EXPECT_EQ(append_lines_to_notes("", records), lines);
}

TEST(NoteLines, RecordsFormatWithTitleAndSkipBlankValues) {
  struct Case {
    lore::CardFieldEntry record;
    std::optional<std::string> line;
  } cases[] = {
      {{" 身份 ", " 掌门 ", 3, 9, "第三章"}, "身份（第三章起）：掌门"},
      {{"", "孤身一人", {}, {}, "序章"}, "孤身一人（序章起）"},
      {{"  ", "无名", {}, {}, ""}, "无名"},
      {{"身份", " \u3000", {}, {}, "第一章"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_field_line(c.record), c.line) << c.record.value;

  // No line at all: the notes stay exactly as they were, blanks included.
  EXPECT_EQ(append_lines_to_notes("旧记 \n", {cases[3].record}), "旧记 \n");
  EXPECT_EQ(append_lines_to_notes("旧记 \n", {}), "旧记 \n");
}

}  // namespace
}  // namespace quillstead::ai::results
