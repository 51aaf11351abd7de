// The card field edits and field options on a real book file: how lines are
// addressed, the name rules, a remove that takes rows and plans into the
// trash and a restore that brings them back as they were, and refusals that
// leave every row of the book as it was.
#include "lore/field_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using testing::optional_int_of;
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
  std::vector<std::string> book_state() {
    return testing::dump_tables(
        conn,
        {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_fields ORDER BY id",
         "SELECT * FROM relation_note_affinities ORDER BY field_id, draft_id",
         "SELECT * FROM setting_plans ORDER BY id", "SELECT * FROM card_field_trash ORDER BY id",
         "SELECT * FROM sqlite_sequence ORDER BY name"});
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
  EXPECT_EQ(json::compact_text(field_edit_json(r)),
            R"({"fields":[{"key":"外貌","value":"高","fromChapter":null,"untilChapter":null,)"
            R"("fromTitle":""},{"key":"绰号","value":"小林","fromChapter":null,)"
            R"("untilChapter":null,"fromTitle":""}],"removed":[{"id":1,"key":"旧号",)"
            R"("changes":0,"legacyName":false}],"archived":null})");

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

  // Unnamed rows form one line each, whatever their from-chapters.
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter) VALUES "
          "(14,1,'','甲',4,NULL),(15,1,' ','乙',5," +
              ch(c3) + ")");
  ok(RenameFieldLine{"", 1, "乙事"});
  EXPECT_EQ(joined(rows_of(conn, "SELECT id,key FROM entity_fields WHERE id>13 ORDER BY id"), ";"),
            "14|;15|乙事");
}

TEST_F(FieldEdits, FirstLineOfABuiltinTextFieldKeepsItsName) {
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES "
          "(20,1,'身份','捕快',0),(21,1,'身份','卧底',1),(22,1,'势力','旧文字',2)");
  EXPECT_EQ(refused(RenameFieldLine{"身份", 0, "职业"}), "自带的资料只能修改内容");
  EXPECT_EQ(refused(RemoveFieldLine{"身份", 0}), "自带的资料只能修改内容");
  ok(RenameFieldLine{"身份", 1, "暗中身份"});
  EXPECT_EQ(text_of(conn, "SELECT key FROM entity_fields WHERE id=21"), "暗中身份");
  // A text row under a link field's name is no built-in text line.
  auto r = ok(RemoveFieldLine{"势力", 0});
  ASSERT_TRUE(r.archived);
  // "身份" is a place's field of no kind: any line of it may go.
  exec_ok(conn, "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (2,'身份','x',0)");
  EXPECT_TRUE(edit(RemoveFieldLine{"身份", 0}, kPlace));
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

TEST_F(FieldEdits, RemovingALaterLineTakesOnlyItsRowsAndMarksTheNameLegacy) {
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter) VALUES "
          "(10,1,'住处','A',0,NULL),(11,1,'住处','B',1," +
              ch(c2) +
              "),(12,1,'住处','C',2,NULL);"
              "INSERT INTO setting_plans(id,draft_id,entity_id,key,value,action,ordinal) "
              "VALUES (40,1,1,'住处','山','set',2)");
  auto r = ok(RemoveFieldLine{"住处", 1});
  ASSERT_TRUE(r.archived);
  EXPECT_EQ(joined(rows_of(conn, "SELECT id FROM entity_fields ORDER BY id"), ";"), "10;11");
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM setting_plans"), 1);
  EXPECT_EQ(joined(rows_of(conn,
                           "SELECT name, json_array_length(records), "
                           "json_extract(records,'$[0].id'), "
                           "json_extract(records,'$[0].legacy_name'), plans "
                           "FROM card_field_trash"),
                   ";"),
            "住处|1|12|1|[]");
  ASSERT_EQ(r.removed.size(), 1u);
  EXPECT_EQ(r.removed[0].id, *r.archived);
  EXPECT_TRUE(r.removed[0].legacy_name);
  EXPECT_EQ(r.fields.size(), 2u);

  // Legacy: it comes back under its name although that name is in use.
  auto back = ok(RestoreFieldLine{*r.archived, std::nullopt});
  EXPECT_EQ(back.archived, std::nullopt);
  EXPECT_TRUE(back.removed.empty());
  EXPECT_EQ(joined(fields_of(kPerson), ";"), "住处|A|NULL|0;住处|B|" + ch(c2) + "|1;住处|C|NULL|2");
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM card_field_trash"), 0);
}

TEST_F(FieldEdits, LegacyNameMarksWhatARestoreMustNotCheck) {
  struct Case {
    std::string key;
    std::string setup;
    bool legacy;
  } cases[] = {
      {"旧居", "", false},
      {"", "", true},
      {"一二三四五六七八九十一二三四五六七八九十廿", "", true},
      {"关系", "", true},  // a link field's name on a person
      {"旧居",
       "INSERT INTO card_field_trash(entity_id,name,records,plans) "
       "VALUES (1,'旧居','[]','[]');",
       true},
      {"旧居",
       "INSERT INTO card_field_trash(entity_id,name,records,plans) "
       "VALUES (3,'旧居','[]','[]');",
       false},
  };
  for (const auto& c : cases) {
    exec_ok(conn, "DELETE FROM card_field_trash; DELETE FROM entity_fields; " + c.setup +
                      "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'" + c.key +
                      "','x',0)");
    auto r = ok(RemoveFieldLine{c.key, 0});
    ASSERT_TRUE(r.archived) << c.key;
    EXPECT_EQ(r.removed.front().legacy_name, c.legacy) << c.key;
    EXPECT_EQ(optional_int_of(conn,
                              "SELECT json_extract(records,'$[0].legacy_name') FROM "
                              "card_field_trash WHERE id=" +
                                  std::to_string(*r.archived)),
              c.legacy ? std::optional<std::int64_t>(1) : std::nullopt)
        << c.key;
  }
}

TEST_F(FieldEdits, RemoveAndRestoreBringRowsAndPlansBackAsTheyWere) {
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,until_chapter,"
          "moved_unimplemented,timeline_color,timeline_note,from_dirad) VALUES "
          "(30,1,'伤势','轻伤',4,NULL," +
              ch(c2) + ",1,'#a0b1c2','记',77),(31,1,'伤势','重伤',5," + ch(c2) +
              ",NULL,0,NULL,NULL,NULL),(32,1,'口音','南',6,NULL,NULL,0,NULL,NULL,NULL);"
              "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) VALUES "
              "(30,1,'close'),(30,2,'hostile');"
              "INSERT INTO setting_plans(id,draft_id,entity_id,key,value,target_id,action,"
              "chapter_id,ordinal,note,weave_ref,timeline_color) VALUES "
              "(41,1,1,'伤势','痊愈',NULL,'set'," +
              ch(c3) +
              ",NULL,'',NULL,NULL),"
              "(42,1,1,'伤势','',NULL,'end',NULL,7,'n','w','#000000'),"
              "(43,1,1,'伤势','',3,'set',NULL,2,'',NULL,NULL),"
              "(44,2,1,'伤势','',NULL,'set',NULL,2,'',NULL,NULL),"
              "(45,1,1,'口音','',NULL,'set',NULL,2,'',NULL,NULL)");
  const auto rows_before =
      rows_of(conn, "SELECT * FROM entity_fields WHERE key='伤势' ORDER BY id");
  auto r = ok(RemoveFieldLine{"伤势", 0});
  ASSERT_TRUE(r.archived);
  const auto entry = std::to_string(*r.archived);
  EXPECT_EQ(joined(rows_of(conn, "SELECT id FROM entity_fields"), ";"), "32");
  EXPECT_EQ(joined(rows_of(conn, "SELECT * FROM relation_note_affinities"), ";"), "");
  EXPECT_EQ(joined(rows_of(conn, "SELECT id FROM setting_plans ORDER BY id"), ";"), "43;44;45");
  // The plan tied to a chapter remembers its position in the draft.
  auto order = chapters::draft_chapter_ids(conn, 1);
  ASSERT_TRUE(order);
  const auto position =
      std::to_string(std::find(order->begin(), order->end(), c3) - order->begin() + 1);
  EXPECT_EQ(joined(rows_of(conn,
                           "SELECT json_extract(records,'$[0].affinity'), "
                           "json_extract(records,'$[0].legacy_name'), "
                           "json_extract(plans,'$[0].id'), json_extract(plans,'$[0].ordinal'), "
                           "json_extract(plans,'$[1].id'), json_array_length(plans) "
                           "FROM card_field_trash WHERE id=" +
                               entry),
                   ";"),
            "close|NULL|41|" + position + "|42|2");
  EXPECT_EQ(r.removed.front().dated_records, 1);
  EXPECT_FALSE(r.removed.front().legacy_name);

  // Sort numbers of the trashed rows stay taken.
  ok(AddFieldLine{"新伤", "x"});
  EXPECT_EQ(text_of(conn, "SELECT sort FROM entity_fields WHERE key='新伤'"), "7");

  // Its chapter gone, the first plan falls back to its position; the
  // affinity comes back for the draft active at the restore.
  exec_ok(conn, "DELETE FROM chapters WHERE id=" + ch(c3));
  // The plans left behind hold the name, as the name rules want.
  EXPECT_EQ(refused(RestoreFieldLine{*r.archived, std::nullopt}), "上面已经有了，请换个名字");
  exec_ok(conn, "DELETE FROM setting_plans WHERE id IN (43,44)");
  auto back = ok(RestoreFieldLine{*r.archived, std::nullopt}, kPerson, kScriptDraft);
  EXPECT_EQ(rows_of(conn, "SELECT * FROM entity_fields WHERE key='伤势' ORDER BY id"), rows_before);
  EXPECT_EQ(joined(rows_of(conn, "SELECT * FROM relation_note_affinities"), ";"), "30|2|close");
  EXPECT_EQ(
      joined(rows_of(conn,
                     "SELECT id,draft_id,key,value,action,chapter_id,ordinal,note,"
                     "weave_ref,timeline_color FROM setting_plans "
                     "WHERE id IN (41,42) ORDER BY id"),
             ";"),
      "41|2|伤势|痊愈|set|NULL|" + position + "||NULL|NULL;42|2|伤势||end|NULL|7|n|w|#000000");
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM card_field_trash"), 0);
  ASSERT_EQ(back.fields.size(), 4u);
  EXPECT_EQ(back.fields[0].key, "伤势");
  EXPECT_EQ(back.fields[1].from_chapter, c2);
}

TEST_F(FieldEdits, RestoreRefusalsAndRenamesLeaveTheTrashAsItWas) {
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES (50,1,'乳名','阿远',0)");
  auto gone = ok(RemoveFieldLine{"乳名", 0});
  ASSERT_TRUE(gone.archived);
  EXPECT_EQ(refused(RemoveFieldLine{"乳名", 0}), "这行已经改动，请重新打开设定卡");
  EXPECT_EQ(refused(RestoreFieldLine{*gone.archived, std::nullopt}, 3), "这行已经找回");
  EXPECT_EQ(refused(RestoreFieldLine{*gone.archived + 100, std::nullopt}), "这行已经找回");
  EXPECT_EQ(refused(AddFieldLine{"乳名", "x"}), "这行删掉过，请在「删掉的」中找回");
  // Taken since by a plan of another draft: the name rules refuse it.
  exec_ok(conn,
          "INSERT INTO setting_plans(draft_id,entity_id,key,action,ordinal) "
          "VALUES (2,1,'乳名','set',1)");
  EXPECT_EQ(refused(RestoreFieldLine{*gone.archived, std::nullopt}), "上面已经有了，请换个名字");
  EXPECT_EQ(refused(RestoreFieldLine{*gone.archived, std::string(" ")}),
            "请填写 1 到 20 个字的资料名");
  ok(RestoreFieldLine{*gone.archived, std::string(" 小名 ")});
  EXPECT_EQ(joined(rows_of(conn, "SELECT id,key,value FROM entity_fields"), ";"), "50|小名|阿远");
  EXPECT_EQ(refused(RestoreFieldLine{*gone.archived, std::nullopt}), "这行已经找回");
  EXPECT_EQ(refused(AddFieldLine{"x", "y"}, 99), "找不到这个设定，它可能已被删除");
}

TEST_F(FieldEdits, RestoreOfPlannedRecordsAndSyncedEntries) {
  // Two records that were planned positions on the novel's timeline, and a
  // plan that can no longer be placed: the table refuses it and the whole
  // restore is undone.
  exec_ok(conn,
          "INSERT INTO card_field_trash(id,entity_id,name,records,plans,origin_id) VALUES "
          "(7,1,'誓言','[{\"id\":null,\"value\":\"复仇\",\"sort\":9,\"moved\":false,"
          "\"color\":\"#00ff00\",\"source_ordinal\":4},{\"value\":\"x\",\"sort\":10,"
          "\"moved\":false,\"source_ordinal\":5}]','[]',70),"
          "(8,1,'坏计划','[{\"id\":60,\"value\":\"v\",\"sort\":1,\"moved\":false}]',"
          "'[{\"id\":null,\"entityId\":1,\"key\":\"坏计划\",\"value\":\"\",\"targetId\":null,"
          "\"action\":\"set\",\"chapterId\":987,\"ordinal\":null,\"note\":\"\","
          "\"weaveRef\":null}]',NULL),"
          "(9,1,'坏记录','[{\"value\":1}]','[]',NULL)");
  auto text = refused(RestoreFieldLine{8, std::nullopt});
  EXPECT_TRUE(text.starts_with("读写书籍文件时出错：")) << text;
  EXPECT_EQ(refused(RestoreFieldLine{9, std::nullopt}), "无法读取已删资料");

  auto r = ok(RestoreFieldLine{7, std::nullopt});
  EXPECT_EQ(joined(rows_of(conn,
                           "SELECT draft_id,key,value,action,chapter_id,ordinal,note,"
                           "timeline_color FROM setting_plans ORDER BY id"),
                   ";"),
            "1|誓言|复仇|set|NULL|4||#00ff00;1|誓言|x|set|NULL|5||NULL");
  // The line would vanish otherwise: an empty row at the first record's sort.
  EXPECT_EQ(joined(fields_of(kPerson), ";"), "誓言||NULL|9");
  // A copy from the novel stays, marked restored, out of the list.
  EXPECT_EQ(text_of(conn, "SELECT restored FROM card_field_trash WHERE id=7"), "1");
  ASSERT_EQ(r.removed.size(), 2u);
  EXPECT_EQ(r.removed[0].id, 9);

  // Chapters that are gone come back as none rather than as dangling ids.
  exec_ok(conn,
          "INSERT INTO card_field_trash(id,entity_id,name,records,plans) VALUES "
          "(10,1,'旧址','[{\"id\":61,\"value\":\"v\",\"sort\":2,\"moved\":true,"
          "\"from\":987,\"until\":" +
              ch(c2) + "}]','[]')");
  ok(RestoreFieldLine{10, std::nullopt});
  EXPECT_EQ(joined(rows_of(conn,
                           "SELECT id,from_chapter,until_chapter,moved_unimplemented "
                           "FROM entity_fields WHERE key='旧址'"),
                   ";"),
            "61|NULL|" + ch(c2) + "|1");
}

}  // namespace
}  // namespace quillstead::lore
