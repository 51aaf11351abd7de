// The card field edits and field options on a real book file: how lines are
// addressed, the name rules, a remove that takes rows and plans into the
// trash and a restore that brings them back as they were, and refusals that
// leave every row of the book as it was.
#include "lore/field_edits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chapters/catalogue.h"
#include "chapters/insert_chapter.h"
#include "lore/field_options.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::joined;
using testing::rows_of;
using testing::text_of;

constexpr std::int64_t kPerson = 1;
constexpr std::int64_t kPlace = 2;
constexpr std::int64_t kScriptDraft = 2;

class FieldEdits : public testing::FixtureBook {
 protected:
  void SetUp() override {
    for (auto* c : {&c1, &c2, &c3}) {
      auto made = chapters::insert_chapter(conn, 1, std::nullopt);
      ASSERT_TRUE(made) << made.error().debug();
      *c = made->id;
    }
    exec_ok(conn,
            "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1);"
            "INSERT INTO entities(id,type,name) VALUES (1,'person','林远'),(2,'place','京城'),"
            "(3,'person','苏晚'),(4,'person','陆川'),(5,'person','沈青')");
  }

  std::expected<FieldEditResult, AppError> edit(const FieldEdit& e, std::int64_t card = kPerson,
                                                std::int64_t draft = 1) {
    return apply_card_field_edit(conn, draft, card, e, &chapters::draft_chapter_ids);
  }
  FieldEditResult ok(const FieldEdit& e, std::int64_t card = kPerson, std::int64_t draft = 1) {
    auto r = edit(e, card, draft);
    EXPECT_TRUE(r) << r.error().debug();
    return r.value_or(FieldEditResult{});
  }
  // Every row an edit could touch, so that a refused edit can be shown to
  // have changed nothing at all.
  std::string book_state() {
    std::string all;
    for (const char* q :
         {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_fields ORDER BY id",
          "SELECT * FROM relation_note_affinities ORDER BY field_id, draft_id",
          "SELECT * FROM setting_plans ORDER BY id", "SELECT * FROM card_field_trash ORDER BY id",
          "SELECT * FROM sqlite_sequence ORDER BY name"})
      all += joined(rows_of(conn, q), "\n") + "\n--\n";
    return all;
  }
  // The refusal's text, checking that it changed nothing.
  std::string refused(const FieldEdit& e, std::int64_t card = kPerson) {
    auto before = book_state();
    auto r = edit(e, card);
    EXPECT_FALSE(r) << "edit was carried out";
    EXPECT_EQ(book_state(), before);
    EXPECT_FALSE(conn.in_transaction());
    return r ? std::string("<ok>") : r.error().text();
  }
  std::vector<std::string> fields_of(std::int64_t card) {
    return rows_of(conn,
                   "SELECT key, value, from_chapter, sort FROM entity_fields WHERE entity_id=" +
                       std::to_string(card) + " ORDER BY sort, id");
  }
  std::string ch(std::int64_t id) { return std::to_string(id); }

  std::int64_t c1 = 0, c2 = 0, c3 = 0;
};

TEST_F(FieldEdits, AddTrimsNameAndValueAndAppendsAfterEveryTakenSort) {
  exec_ok(conn,
          "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'外貌','高',3);"
          "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES "
          "(1,'旧号','[{\"id\":90,\"value\":\"x\",\"sort\":7,\"moved\":false}]','[]')");
  auto r = ok(AddFieldLine{" \u3000绰号\t", "\u3000小林 "});
  EXPECT_EQ(joined(fields_of(kPerson), ";"), "外貌|高|NULL|3;绰号|小林|NULL|8");
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[1].key, "绰号");
  EXPECT_EQ(r.archived, std::nullopt);
  ASSERT_EQ(r.removed.size(), 1u);
  EXPECT_EQ(r.removed[0].name, "旧号");

  // A blank name with a value is an unnamed line; both blank is refused.
  ok(AddFieldLine{"\u3000", " 无名之事 "});
  EXPECT_EQ(fields_of(kPerson).back(), "|无名之事|NULL|9");
  EXPECT_EQ(refused(AddFieldLine{" ", "\u3000"}), "请填写 1 到 20 个字的资料名");
}

TEST_F(FieldEdits, NameRulesRefuseWithTheirTextsAndChangeNothing) {
  exec_ok(conn,
          "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,' 口头禅 ','哈',0),"
          "(3,'宠物','猫',0);"
          "INSERT INTO setting_plans(draft_id,entity_id,key,value,target_id,action,ordinal) "
          "VALUES (2,1,'心愿','回家',3,'set',4);"
          "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES "
          "(1,'旧伤','[]','[]'),(3,'伤疤','[]','[]')");
  const std::string twenty(20 * 3, 'x');
  std::string han20, han21;
  for (int i = 0; i < 20; ++i) han20 += "字";
  han21 = han20 + "字";
  struct Case {
    std::string name;
    std::string text;  // empty: accepted
  } cases[] = {
      {han21, "请填写 1 到 20 个字的资料名"},
      {"口头禅", "上面已经有了，请换个名字"},  // a row, stored with spaces around
      {"心愿", "上面已经有了，请换个名字"},    // only a plan of another draft, with a target
      {"势力", "上面已经有了，请换个名字"},    // a built-in link field
      {"身份", "上面已经有了，请换个名字"},    // a built-in text field
      {"旧伤", "这行删掉过，请在「删掉的」中找回"},
      {han20, ""},   // 20 characters, 60 bytes
      {"宠物", ""},  // another card's row
      {"伤疤", ""},  // another card's trash
  };
  for (const auto& c : cases) {
    if (c.text.empty()) {
      auto r = edit(AddFieldLine{c.name, "v"});
      EXPECT_TRUE(r) << c.name << ": " << r.error().debug();
    } else {
      EXPECT_EQ(refused(AddFieldLine{c.name, "v"}), c.text) << c.name;
    }
  }
  // The excluded entry does not count against its own name.
  auto own = int_of(conn, "SELECT id FROM card_field_trash WHERE name='旧伤'");
  auto name = check_field_name(conn, kPerson, "person", " 旧伤 ", own);
  ASSERT_TRUE(name) << name.error().debug();
  EXPECT_EQ(*name, "旧伤");
}

TEST_F(FieldEdits, LinesCountRowsPerFromChapterAndRenameMovesOnlyThatLine) {
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter) VALUES "
          "(10,1,'官职','A',0,NULL),(11,1,'官职','B',1," +
              ch(c2) + "),(12,1,'官职','C',2,NULL),(13,1,'官职','D',3," + ch(c2) +
              ");"
              "INSERT INTO setting_plans(draft_id,entity_id,key,value,action,ordinal) VALUES "
              "(1,1,'官职','将军','set',3),(2,1,'官职','王','set',5)");
  ok(RenameFieldLine{"官职", 1, "旧职"});
  EXPECT_EQ(joined(rows_of(conn, "SELECT id,key FROM entity_fields ORDER BY id"), ";"),
            "10|官职;11|官职;12|旧职;13|旧职");
  // Plans stay with the name when a later line is renamed.
  EXPECT_EQ(joined(rows_of(conn, "SELECT key FROM setting_plans ORDER BY id"), ";"), "官职;官职");

  // The first line takes the plans of every draft along.
  ok(RenameFieldLine{"官职", 0, " 新职 "});
  EXPECT_EQ(joined(rows_of(conn, "SELECT id,key FROM entity_fields ORDER BY id"), ";"),
            "10|新职;11|新职;12|旧职;13|旧职");
  EXPECT_EQ(joined(rows_of(conn, "SELECT key FROM setting_plans ORDER BY id"), ";"), "新职;新职");

  EXPECT_EQ(refused(RenameFieldLine{"旧职", 0, "旧职"}), "上面已经有了，请换个名字");
  EXPECT_EQ(refused(RenameFieldLine{"旧职", 1, "别的"}), "这行已经改动，请重新打开设定卡");
  EXPECT_EQ(refused(RenameFieldLine{"官职", 0, "别的"}), "这行已经改动，请重新打开设定卡");
}

TEST_F(FieldEdits, FirstLineOfABuiltinTextFieldKeepsItsName) {
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES "
          "(20,1,'身份','捕快',0),(21,1,'身份','卧底',1),(22,1,'势力','旧文字',2)");
  EXPECT_EQ(refused(RenameFieldLine{"身份", 0, "职业"}), "自带的资料只能修改内容");
  ok(RenameFieldLine{"身份", 1, "暗中身份"});
  EXPECT_EQ(text_of(conn, "SELECT key FROM entity_fields WHERE id=21"), "暗中身份");
}

TEST_F(FieldEdits, OptionsSuggestNamesOfOtherCardsOfTheTypeByHowManyUseThem) {
  exec_ok(conn,
          "INSERT INTO entities(id,type,name,deleted_at) VALUES (6,'person','亡者','x');"
          "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES "
          "(3,'武器','剑',0),(3,'武器','刀',1),(3,'宠物','猫',2),(3,'外貌','高',3),"
          "(4,'宠物','狗',0),(4,' 绰号','阿陆',1),(4,'座右铭','x',2),(4,'旧伤','x',3),"
          "(5,'宠物','鹰',0),(5,'绰号','青',1),(5,'口头禅','x',2),(5,'乙','x',3),(5,'甲','x',4),"
          "(5,'  ','x',5),(6,'遗言','x',0),(2,'城徽','x',0),(1,'座右铭','mine',0);"
          "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES "
          "(1,'旧伤','[{\"id\":1,\"value\":\"v\",\"sort\":1,\"moved\":false,\"from\":9}]','[]'),"
          "(1,'旧事','[]','[]')");
  auto options = load_card_field_options(conn, kPerson);
  ASSERT_TRUE(options) << options.error().debug();
  // 宠物 on three cards, 绰号 on two (trimmed), then one each in text order;
  // 外貌 is built in, 座右铭 is the card's own, 旧伤 is in its trash, 遗言 is
  // on a deleted card, 城徽 on a place; five at most.
  EXPECT_EQ(options->suggestions,
            (std::vector<std::string>{"宠物", "绰号", "乙", "口头禅", "武器"}));
  ASSERT_EQ(options->removed.size(), 2u);
  EXPECT_EQ(options->removed[0].name, "旧事");
  EXPECT_EQ(json::compact_text(field_options_json(*options)),
            R"({"suggestions":["宠物","绰号","乙","口头禅","武器"],"removed":[)"
            R"({"id":2,"key":"旧事","changes":0,"legacyName":false},)"
            R"({"id":1,"key":"旧伤","changes":1,"legacyName":false}]})");

  auto other = load_card_field_options(conn, 6);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "找不到这个设定，它可能已被删除");
}

}  // namespace
}  // namespace quillstead::lore
