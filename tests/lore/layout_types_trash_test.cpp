// The field trash on a real book file: its two stored records written byte
// for byte and read by their rules, the live-entry rule, and the positions
// that load_card_field_trash takes from the novel's reading order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chapters/catalogue.h"
#include "chapters/insert_chapter.h"
#include "json/parse.h"
#include "lore/biography_layout.h"
#include "lore/custom_types.h"
#include "lore/field_trash.h"
#include "lore/setting_snapshot.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore {
namespace {

using testing::exec_ok;
using testing::rows_of;
using testing::text_of;

// A record and a plan with every member set, and their stored text.
Record full_record() {
  // Members are set by position, so this list must follow the declaration order of Record. The id
  // and chapter values all differ, which makes a swap of two of them show up in the stored text,
  // and the quote inside the note forces the writer to escape.
  return {true,     7, "青云宗",           2,  11, 12, true, "#a0b1c2",
          "注\"引", 5, Affinity::Strained, 21, 22, 3};
}
// Also positional: id 4, entity 1, key, value, target 2, action, chapter 11, ordinal 3, note,
// weave reference, color, affinity.
Plan full_plan() {
  return {4,  1, "关系", "师徒", 2,         PlanAction::End,
          11, 3, "备注", "w:1",  "#ffffff", Affinity::Close};
}
// In a raw literal the backslash before the inner quote is a real character, so the note here is
// already in its JSON-escaped form. Record keys use snake_case.
constexpr std::string_view kFullRecordText =
    R"([{"legacy_name":true,"id":7,"value":"青云宗","sort":2,"from":11,"until":12,"moved":true,)"
    R"("color":"#a0b1c2","note":"注\"引","source":5,"affinity":"strained","source_from":21,)"
    R"("source_until":22,"source_ordinal":3}])";
// Plan keys use camelCase, unlike record keys, and the two stored forms must not be unified: text
// already in a book is read by these exact names.
constexpr std::string_view kFullPlanText =
    R"([{"id":4,"entityId":1,"key":"关系","value":"师徒","targetId":2,"action":"end",)"
    R"("chapterId":11,"ordinal":3,"note":"备注","weaveRef":"w:1","color":"#ffffff",)"
    R"("relationAffinity":"close"}])";

// Each direction is checked on its own. The written text is compared with a literal first, since a
// round trip alone would still pass if writer and reader changed a key name together.
TEST(FieldTrashRecords, WriteInDeclaredOrderAndReadBack) {
  std::vector<Record> records{full_record()};
  auto text = write_card_field_record(records);
  ASSERT_TRUE(text) << text.error().debug();
  EXPECT_EQ(*text, kFullRecordText);
  auto back = parse_trash_records(*text);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_EQ(*back, records);

  std::vector<Plan> plans{full_plan()};
  auto plan_text = write_plan_records(plans);
  ASSERT_TRUE(plan_text) << plan_text.error().debug();
  EXPECT_EQ(*plan_text, kFullPlanText);
  auto plans_back = parse_trash_plans(*plan_text);
  ASSERT_TRUE(plans_back) << plans_back.error().debug();
  EXPECT_EQ(*plans_back, plans);
}

// Unset members fall into two groups. A record leaves out legacy_name and source_ordinal, a plan
// leaves out color and relationAffinity, and the other unset optionals are written as null. Both
// forms read back as absent.
TEST(FieldTrashRecords, OptionalKeysAreLeftOutAndReadAsAbsent) {
  Record bare;
  bare.value = "v";
  bare.sort = 1;
  auto text = write_card_field_record(std::vector<Record>{bare});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"([{"id":null,"value":"v","sort":1,"from":null,"until":null,"moved":false,)"
                   R"("color":null,"note":null,"source":null,"affinity":null,"source_from":null,)"
                   R"("source_until":null}])");
  auto back = parse_trash_records(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<Record>{bare});
  EXPECT_FALSE((*back)[0].dated());

  Plan plan;
  plan.entity_id = 3;
  plan.key = "k";
  auto plan_text = write_plan_records(std::vector<Plan>{plan});
  ASSERT_TRUE(plan_text);
  // An empty value or note is written as an empty string, not as null, and an action that was
  // never set is written as "set".
  EXPECT_EQ(*plan_text,
            R"([{"id":null,"entityId":3,"key":"k","value":"","targetId":null,"action":"set",)"
            R"("chapterId":null,"ordinal":null,"note":"","weaveRef":null}])");
}

// One table drives both parsers. Only the outcome differs per row, because a refused text gives
// the same error kind and message whatever rule it broke.
TEST(FieldTrashRecords, ReadingRules) {
  struct Case {
    std::string_view text;
    bool records;  // a records text, else a plans text
    bool ok;
  };
  // The accepted rows show what is lenient: key order is free, an unknown key such as "extra" is
  // skipped, and optional keys may be null or missing. Required keys, integer form, known enum
  // words, a single use of each key and nothing after the closing bracket are strict.
  const Case cases[] = {
      {"[]", true, true},
      {"[]", false, true},
      {R"([{"moved":false,"sort":1,"value":"v","extra":[1],"legacy_name":null,"from":null}])", true,
       true},
      {R"([{"sort":1,"moved":false}])", true, false},                       // no value
      {R"([{"value":"v","moved":false}])", true, false},                    // no sort
      {R"([{"value":"v","sort":1}])", true, false},                         // no moved
      {R"([{"value":"v","sort":1,"moved":false,"sort":2}])", true, false},  // repeated key
      {R"([{"value":"v","sort":1.0,"moved":false}])", true, false},         // fraction
      {R"([{"value":"v","sort":1,"moved":false,"affinity":"warm"}])", true, false},
      {R"([{"value":"v","sort":1,"moved":false,"source_ordinal":-1}])", true, false},
      {R"({"value":"v","sort":1,"moved":false})", true, false},  // not an array
      {R"([{"value":"v","sort":1,"moved":false}] x)", true, false},
      {R"([{"entityId":1,"key":"k","value":"","action":"set","note":"","color":null}])", false,
       true},
      {R"([{"entityId":1,"key":"k","value":"","action":"keep","note":""}])", false, false},
      {R"([{"entityId":1,"key":"k","value":"","action":"set"}])", false, false},  // no note
      {R"([{"entityId":1,"key":"k","value":"","action":"set","note":"",)"
       R"("relationAffinity":"warm"}])",
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // Starts with empty data, so a parse that succeeds leaves it untouched and the two outcomes
    // can be told apart after the branch, although the parsers return different types.
    auto error = AppError::lore("");
    if (c.records) {
      if (auto r = parse_trash_records(c.text); !r) error = r.error();
    } else {
      if (auto r = parse_trash_plans(c.text); !r) error = r.error();
    }
    if (c.ok) {
      EXPECT_EQ(error.data(), "");
    } else {
      EXPECT_EQ(error.kind(), AppError::Kind::Lore);
      EXPECT_EQ(error.data(), "无法读取已删资料");
    }
  }
}

// The byte 0xff can't occur in UTF-8, and 0xc3 opens a two-byte sequence that never continues
// here. Both writers must answer an error instead of producing text, whichever string member holds
// the bad bytes.
TEST(FieldTrashRecords, TextThatIsNotUtf8IsNotStored) {
  Record bad;
  bad.value = "\xff\xfe";
  auto text = write_card_field_record(std::vector<Record>{bad});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().data(), "无法保存资料记录");
  Plan plan;
  plan.note = "\xc3";
  auto plan_text = write_plan_records(std::vector<Plan>{plan});
  ASSERT_FALSE(plan_text);
  EXPECT_EQ(plan_text.error().data(), "无法保存资料记录");
}

// Gives each test three cards and three chapters, with one chapter deleted and the other two read
// in the reverse of their creation order, so that a position taken from creation order or from the
// id would come out wrong.
class FieldTrash : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn,
            "INSERT INTO entities(id,type,name) VALUES (1,'person','林远'),(2,'person','苏晚'),"
            "(3,'place','城')");
    // Only the fixture's chapters stand in the novel's order.
    exec_ok(conn, "DELETE FROM chapters");
    // The ids are whatever the database hands out, so tests refer to chapters through this vector
    // and never through literal numbers.
    for (int i = 0; i < 3; ++i) {
      auto c = chapters::insert_chapter(conn, 1, std::nullopt);
      ASSERT_TRUE(c) << c.error().debug();
      chapter.push_back(c->id);
    }
    // Reading order c2, c0; c1 deleted.
    exec_ok(conn, "UPDATE chapters SET sort=CASE id WHEN " + std::to_string(chapter[2]) +
                      " THEN 0 ELSE sort + 10 END");
    // Only deleted_at is set and the row stays. The id in a stored record still names an existing
    // chapter, yet that chapter has no place in the reading order.
    exec_ok(conn, "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" +
                      std::to_string(chapter[1]));
  }
  // Stores both texts exactly as given, bypassing the writers, so a test can also plant text that
  // the parsers refuse. A restored value of 1 marks the entry as no longer live.
  void add_entry(std::int64_t card, const std::string& name, const std::string& records,
                 const std::string& plans, int restored = 0) {
    auto st = conn.prepare(
        "INSERT INTO card_field_trash(entity_id,name,records,plans,restored) VALUES "
        "(?1,?2,?3,?4,?5)");
    // A failed assertion leaves only this helper, not the calling test, which then goes on without
    // the row.
    ASSERT_TRUE(st);
    st->bind(1, card).bind(2, name).bind(3, records).bind(4, plans).bind(5, restored);
    ASSERT_TRUE(st->run());
  }
  // Asks for the chapter order on every call, so a test that changes chapters or cards sees the
  // change on its next load. The checks are EXPECT because gtest's ASSERT macros can't be used in
  // a function that returns a value; on failure an empty list is returned.
  std::vector<TrashedField> load() {
    auto order = chapters::draft_chapter_ids(conn, 1);
    EXPECT_TRUE(order);
    auto trash = load_card_field_trash(conn, order.value_or(std::vector<std::int64_t>{}));
    EXPECT_TRUE(trash) << trash.error().debug();
    return trash.value_or(std::vector<TrashedField>{});
  }
  // Text of a one-record array. The stored ordinal is there to be overridden: tests pass 9, a
  // position no chapter here has, to see whether it survives loading.
  std::string rec(std::optional<std::int64_t> from, std::optional<std::uint64_t> stored_ordinal) {
    Record r;
    r.value = "v";
    r.from = from;
    r.source_ordinal = stored_ordinal;
    return write_card_field_record(std::vector<Record>{r}).value_or("");
  }
  // The plan names card 1 whatever card the entry is later added to.
  std::string plan(std::optional<std::int64_t> chapter_id, std::uint32_t ordinal) {
    Plan p;
    p.entity_id = 1;
    p.key = "境界";
    p.chapter_id = chapter_id;
    p.ordinal = ordinal;
    return write_plan_records(std::vector<Plan>{p}).value_or("");
  }
  // Chapter ids in creation order, not reading order: chapter[2] is read first, chapter[0] second,
  // and chapter[1] is deleted.
  std::vector<std::int64_t> chapter;
};

// The order passed in is c2, c0. For c0 the stored 9 and 50 both become 2. For the deleted c1, and
// for an entry without a chapter, the record loses its ordinal while the plan keeps its own.
TEST_F(FieldTrash, PositionsComeFromTheNovelOrderAsItStandsNow) {
  add_entry(1, "境界", rec(chapter[0], 9), plan(chapter[0], 50));
  add_entry(1, "门派", rec(chapter[1], 9), plan(chapter[1], 50));  // deleted chapter
  add_entry(2, "住处", rec(std::nullopt, 9), plan(std::nullopt, 8));
  auto trash = load();
  ASSERT_EQ(trash.size(), 3u);
  EXPECT_EQ(trash[0].name, "境界");
  EXPECT_EQ(trash[0].records[0].source_ordinal, 2u);  // c0 stands second
  EXPECT_EQ(trash[0].plans[0].ordinal, 2u);
  // Records and plans differ here on purpose of the test: with no position to be found, the
  // record's 9 is dropped, but the plan's 50 stays because it is the only place the plan has left.
  EXPECT_EQ(trash[1].records[0].source_ordinal, std::nullopt);
  EXPECT_EQ(trash[1].plans[0].ordinal, 50u);
  EXPECT_EQ(trash[2].entity_id, 2);
  EXPECT_EQ(trash[2].records[0].source_ordinal, std::nullopt);
  EXPECT_EQ(trash[2].plans[0].ordinal, 8u);

  // A novel without chapters leaves every plan as stored, no record dated.
  auto none = load_card_field_trash(conn, {});
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)[0].records[0].source_ordinal, std::nullopt);
  EXPECT_EQ((*none)[0].plans[0].ordinal, 50u);
}

// An entry counts while it is not restored and its card is not deleted. Card 2's entry fails the
// first condition and card 3's the second.
TEST_F(FieldTrash, OnlyLiveEntriesOfLiveCardsCount) {
  add_entry(1, "境界", "[]", "[]");
  add_entry(2, "门派", "[]", "[]", 1);
  add_entry(3, "气候", "[]", "[]");
  exec_ok(conn, "UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=3");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& t : load()) out.push_back(t.name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"境界"}));
  // Undeleting the card is enough to bring its entry back; the trash row itself was never touched.
  exec_ok(conn, "UPDATE entities SET deleted_at=NULL WHERE id=3");
  EXPECT_EQ(names(), (std::vector<std::string>{"境界", "气候"}));

  // The lookup takes the card and the name together and compares the name as written: the same two
  // characters with a space between them are a different field.
  EXPECT_EQ(card_field_in_trash(conn, 1, "境界"), true);
  EXPECT_EQ(card_field_in_trash(conn, 2, "门派"), false);  // restored
  EXPECT_EQ(card_field_in_trash(conn, 1, "境 界"), false);
}

TEST_F(FieldTrash, TheTableKeepsItsRules) {
  add_entry(1, "境界", "[]", "[]");
  add_entry(1, "境界", "[]", "[]");  // own entries never collide
  exec_ok(conn,
          "INSERT INTO card_field_trash(entity_id,name,records,plans,origin_id) VALUES "
          "(2,'门派','[]','[]',40)");
  // Three separate rules, one per statement: an origin_id may appear once even under another name,
  // records must be well-formed JSON, and the entity must exist.
  for (const char* refused :
       {"INSERT INTO card_field_trash(entity_id,name,records,plans,origin_id) VALUES "
        "(2,'别名','[]','[]',40)",
        "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES (2,'x','[','[]')",
        "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES (99,'x','[]','[]')"})
    EXPECT_FALSE(conn.exec(refused)) << refused;
  // Removing the card row takes its entries with it.
  exec_ok(conn, "DELETE FROM entities WHERE id=1");
  // The surviving row was inserted without a restored value, so the final 0 also pins the column's
  // default.
  EXPECT_EQ(rows_of(conn, "SELECT entity_id,name,origin_id,restored FROM card_field_trash"),
            std::vector<std::string>{"2|门派|40|0"});
}

// The second entry is valid JSON and so passes the table's rule, but its record lacks sort and
// moved. The readable first entry is not returned either: the load gives a complete list or an
// error.
TEST_F(FieldTrash, OneUnreadableEntryFailsTheWholeRead) {
  add_entry(1, "境界", "[]", "[]");
  add_entry(2, "门派", R"([{"value":"v"}])", "[]");
  auto trash = load_card_field_trash(conn, {});
  ASSERT_FALSE(trash);
  EXPECT_EQ(trash.error().kind(), AppError::Kind::Lore);
  EXPECT_EQ(trash.error().data(), "无法读取已删资料");
}

// A Plan carries no draft id, so the draft is passed separately. The plan's own id 4 must be kept
// instead of a newly assigned one.
TEST_F(FieldTrash, InsertedPlanKeepsItsIdAndEveryColumn) {
  Plan p = full_plan();
  p.chapter_id = chapter[0];
  p.ordinal.reset();
  p.target_id.reset();
  ASSERT_TRUE(insert_setting_plan(conn, 1, p));
  // The chapter is compared inside the query and yields 1, which keeps the expected row
  // independent of the id the database chose.
  EXPECT_EQ(rows_of(conn, "SELECT id,draft_id,entity_id,key,value,target_id,action,chapter_id=" +
                              std::to_string(chapter[0]) +
                              ",ordinal,note,weave_ref,relation_affinity,timeline_color "
                              "FROM setting_plans"),
            (std::vector<std::string>{"4|1|1|关系|师徒|NULL|end|1|NULL|备注|w:1|close|#ffffff"}));
  // A row the table refuses (neither chapter nor ordinal) fails as a database error.
  p.id = 5;
  // The ordinal was already cleared above, so this removes the last position. The id was moved to
  // 5 first, since reusing 4 would be refused for a different reason.
  p.chapter_id.reset();
  auto refused = insert_setting_plan(conn, 1, p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Database);
}

// Plans 3 and 8 belong to draft 1 and plan 5 to draft 2, so a load for draft 1 has to skip the row
// in the middle.
TEST_F(FieldTrash, SettingPlansOfOneDraftReadRowByRow) {
  exec_ok(conn,
          "INSERT INTO drafts(id,title,kind,sort) SELECT 2,'剧本',kind,9 FROM drafts WHERE id=1");
  const auto c0 = std::to_string(chapter[0]);
  exec_ok(conn,
          "INSERT INTO setting_plans(id,draft_id,entity_id,key,value,target_id,action,chapter_id,"
          "ordinal,note,weave_ref,relation_affinity,timeline_color) VALUES "
          "(3,1,1,'关系','',NULL,'end',NULL,7,'n',NULL,'hostile',NULL),"
          "(5,2,1,'境界','金丹',NULL,'set',NULL,1,'',NULL,NULL,NULL),"
          "(8,1,2,'住处','城',3,'set'," +
              c0 + ",NULL,'','w',NULL,'#00ff00')");
  auto plans = load_setting_plans(conn, 1);
  ASSERT_TRUE(plans) << plans.error().debug();
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0], (Plan{3, 1, "关系", "", std::nullopt, PlanAction::End, std::nullopt, 7,
                               "n", std::nullopt, std::nullopt, Affinity::Hostile}));
  EXPECT_EQ((*plans)[1], (Plan{8, 2, "住处", "城", 3, PlanAction::Set, chapter[0], std::nullopt, "",
                               "w", "#00ff00", std::nullopt}));
  // A draft id without any plans, or without a draft row at all, gives an empty list and not an
  // error.
  auto other = load_setting_plans(conn, 3);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());

  // Rows the table's checks would refuse, as a damaged file may hold them.
  exec_ok(conn, "PRAGMA ignore_check_constraints=1");
  // An affinity word outside the known set fails the whole load instead of being read as absent.
  exec_ok(conn, "UPDATE setting_plans SET relation_affinity='warm' WHERE id=8");
  auto bad = load_setting_plans(conn, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Database);
  // 4294967296 is 2^32, one more than a 32-bit unsigned ordinal can hold. The affinity is cleared
  // in the same statement, so the ordinal alone causes the failure.
  exec_ok(conn,
          "UPDATE setting_plans SET relation_affinity=NULL, ordinal=4294967296, "
          "chapter_id=NULL WHERE id=8");
  EXPECT_FALSE(load_setting_plans(conn, 1));
  // 4294967295 is the largest ordinal that fits. The unknown action word does not fail the load
  // but reads as Set, unlike an unknown affinity here and unlike an unknown action in stored trash
  // text.
  exec_ok(conn, "UPDATE setting_plans SET ordinal=4294967295, action='later' WHERE id=8");
  auto widest = load_setting_plans(conn, 1);
  ASSERT_TRUE(widest) << widest.error().debug();
  EXPECT_EQ((*widest)[1].ordinal, 4294967295u);
  EXPECT_EQ((*widest)[1].action, PlanAction::Set);
}

// Positions follow the list, not the size of the ids: 40 stands first and gets 1, although 7 is
// smaller.
TEST(ChapterOrder, PositionsCountFromOne) {
  std::vector<std::int64_t> order{40, 7, 19};
  auto index = chapter_order_index(order);
  EXPECT_EQ(index, (ChapterOrderIndex{{40, 1}, {7, 2}, {19, 3}}));
  EXPECT_TRUE(chapter_order_index({}).empty());
}

// The biography layout edited step by step on one book, each step against
// the layout the previous one answered.
class BiographyLayoutEdits : public testing::FixtureBook {
 protected:
  // The raw stored text, so comparisons also catch a change in key order or spacing.
  std::string stored() { return text_of(conn, "SELECT layout FROM biography_layout WHERE id=1"); }
  // Applies the edit against the current view; "" when it passed.
  std::string edit(const std::string& edit_json) {
    // A text that does not parse as an edit returns "?", which matches no expected message, so the
    // calling check fails as well.
    auto edit = parse_biography_edit(json::parse_strict(edit_json).value());
    EXPECT_TRUE(edit) << edit_json;
    if (!edit) return "?";
    const auto before = stored();
    // The view is passed along so that the edit can be refused when the stored layout has moved
    // on. On refusal the stored text must be exactly what it was before.
    auto after = apply_biography_edit(conn, view, *edit);
    if (!after) {
      EXPECT_EQ(stored(), before) << edit_json;
      return after.error().data();
    }
    // The answered layout becomes the view for the next edit. Keeping the old view would make each
    // following edit look stale.
    view = *after;
    EXPECT_EQ(stored(), json::compact_text(write_biography_layout(view)));
    return "";
  }
  // Starts empty, which matches the "{}" of a new book. Tests that write the stored layout
  // themselves must set this to the same content.
  BiographyLayout view;
};

// The steps run in order on one layout, and later rows rely on items added, renamed or hidden by
// earlier ones.
TEST_F(BiographyLayoutEdits, AddRenameHideRestore) {
  EXPECT_EQ(stored(), "{}");
  // 65 characters after the prefix, each of them allowed, so only the length can cause the
  // refusal.
  const std::string long_key = "custom:" + std::string(65, 'a');
  struct Step {
    std::string edit;
    std::string error;
  };
  // Labels are trimmed and must be unique within a section, not across the layout: 目标 is taken in
  // "action" but free in "internal". Length is counted in characters, so twelve pass and thirteen
  // fail. Keys accept letters, digits and hyphens after the prefix, not underscores or Chinese
  // characters, and may not repeat even in another section.
  const Step steps[] = {
      {R"({"type":"add","key":"custom:a1","section":"action","label":" 目标 "})",
       "这一段已经有「目标」了"},
      {R"({"type":"add","key":"custom:a1","section":"internal","label":" 目标 "})", ""},
      {R"({"type":"add","key":"custom:","section":"internal","label":"甲"})",
       "小传条目编号无效，请重新添加"},
      {R"({"type":"add","key":")" + long_key + R"(","section":"internal","label":"甲"})",
       "小传条目编号无效，请重新添加"},
      {R"({"type":"add","key":"custom:a_b","section":"internal","label":"甲"})",
       "小传条目编号无效，请重新添加"},
      {R"({"type":"add","key":"custom:甲","section":"internal","label":"甲"})",
       "小传条目编号无效，请重新添加"},
      {R"({"type":"add","key":"custom:a1","section":"change","label":"甲"})",
       "小传条目编号无效，请重新添加"},
      {R"({"type":"add","key":"fullName","section":"change","label":"甲"})",
       "小传条目编号无效，请重新添加"},
      {R"({"type":"add","key":"custom:b-2","section":"change","label":"一二三四五六七八九十壹贰叁"})",
       "条目名请写 1 到 12 个字"},
      {R"({"type":"add","key":"custom:b-2","section":"change","label":"　 "})",
       "条目名请写 1 到 12 个字"},
      {R"({"type":"add","key":"custom:b-2","section":"change","label":"一二三四五六七八九十壹贰"})",
       ""},
      {R"({"type":"add","key":"custom:C3","section":"change","label":"  丙  "})", ""},
      {R"({"type":"rename","key":"identity","label":"身分"})", "只有自定义条目可以改名"},
      {R"({"type":"rename","key":"custom:zz","label":"身分"})", "只有自定义条目可以改名"},
      {R"({"type":"rename","key":"custom:a1","label":"欲望"})", "这一段已经有「欲望」了"},
      {R"({"type":"rename","key":"custom:C3","label":"丙"})", ""},
      {R"({"type":"rename","key":"custom:C3","label":"丁"})", ""},
      {R"({"type":"hide","key":"fullName"})", "姓名用于剧本标题，必须保留"},
      {R"({"type":"hide","key":"custom:nope"})", "找不到这个小传条目"},
      {R"({"type":"hide","key":"custom:a1"})", ""},
      {R"({"type":"hide","key":"custom:a1"})", ""},
      {R"({"type":"hide","key":"fear"})", ""},
      {R"({"type":"restore","key":"fullName"})", ""},
      {R"({"type":"restore","key":"custom:nope"})", "找不到这个小传条目"},
  };
  for (const auto& step : steps) EXPECT_EQ(edit(step.edit), step.error) << step.edit;
  // Hiding custom:a1 twice leaves one entry, hidden keys stand in the order they were hidden, and
  // a renamed item keeps its place. Restoring the never hidden fullName added nothing.
  EXPECT_EQ(stored(),
            R"({"hidden":["custom:a1","fear"],"custom":[)"
            R"({"key":"custom:a1","section":"internal","label":"目标"},)"
            R"({"key":"custom:b-2","section":"change","label":"一二三四五六七八九十壹贰"},)"
            R"({"key":"custom:C3","section":"change","label":"丁"}]})");
  EXPECT_EQ(edit(R"({"type":"restore","key":"custom:a1"})"), "");
  EXPECT_EQ(view.hidden, std::vector<std::string>{"fear"});
}

// The view must match the stored layout in order as well: the same two hidden keys the other way
// round count as stale.
TEST_F(BiographyLayoutEdits, AStaleOrUnreadableLayoutChangesNothing) {
  exec_ok(conn, R"(UPDATE biography_layout SET layout='{"hidden":["fear","goal"]}' WHERE id=1)");
  view.hidden = {"goal", "fear"};
  EXPECT_EQ(edit(R"({"type":"hide","key":"arc"})"), "全书小传条目已更新，请查看后再试");
  view.hidden = {"fear", "goal"};
  EXPECT_EQ(edit(R"({"type":"restore","key":"goal"})"), "");

  // A label that is not UTF-8 cannot be stored as JSON.
  BiographyEdit bad{BiographyEdit::Type::Add, "custom:x", BiographySection::Change, "\xff"};
  // The edit struct is applied directly, without the helper, so the unchanged layout has to be
  // checked here by hand.
  const auto before = stored();
  auto refused = apply_biography_edit(conn, view, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), "无法保存全书小传条目");
  EXPECT_EQ(stored(), before);

  // The stored text is also different from the view now, yet the answer is the unreadable message
  // and not the stale one, so reading comes before comparing.
  exec_ok(conn, R"(UPDATE biography_layout SET layout='{"hidden":[1]}' WHERE id=1)");
  EXPECT_EQ(edit(R"({"type":"restore","key":"goal"})"), "无法读取全书小传条目");
}

TEST_F(BiographyLayoutEdits, LegacyMotivationStandsInForTheBuiltIn) {
  exec_ok(conn, R"(UPDATE biography_layout SET layout='{"custom":[)"
                R"({"key":"custom:m","section":"action","label":"动机"}]}' WHERE id=1)");
  view.custom = {{"custom:m", BiographySection::Action, "动机"}};
  auto items = effective_biography_items(view);
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(items[13], (BiographyItem{"custom:m", BiographySection::Action, "动机", false}));
  EXPECT_EQ(edit(R"({"type":"hide","key":"motivation"})"), "找不到这个小传条目");
  EXPECT_EQ(edit(R"({"type":"rename","key":"custom:m","label":"动因"})"), "只有自定义条目可以改名");
  EXPECT_EQ(edit(R"({"type":"add","key":"custom:n","section":"action","label":"动机"})"),
            "这一段已经有「动机」了");
  EXPECT_EQ(edit(R"({"type":"hide","key":"custom:m"})"), "");
}

// Members a type does not use are neither read nor checked: the hide edit carries a numeric label
// and still parses, with section and label left at their defaults.
TEST(BiographyEditArgument, ReadsEachTypeWithItsMembers) {
  auto read = [](std::string_view text) {
    return parse_biography_edit(json::parse_strict(text).value());
  };
  EXPECT_EQ(read(R"({"type":"add","key":"custom:a","section":"change","label":"甲"})"),
            (BiographyEdit{BiographyEdit::Type::Add, "custom:a", BiographySection::Change, "甲"}));
  EXPECT_EQ(read(R"({"type":"hide","key":"fear","label":7})"),
            (BiographyEdit{BiographyEdit::Type::Hide, "fear", BiographySection::External, ""}));
  // In turn: unknown section, missing section, rename without label, unknown type, missing type,
  // null key, and a value that is not an object.
  for (auto bad :
       {R"({"type":"add","key":"custom:a","section":"middle","label":"甲"})",
        R"({"type":"add","key":"custom:a","label":"甲"})", R"({"type":"rename","key":"custom:a"})",
        R"({"type":"move","key":"a"})", R"({"key":"a"})", R"({"type":"hide","key":null})", R"([])"})
    EXPECT_FALSE(read(bad)) << bad;
}

// Categories on real book files: the name rules, and the create that spans a
// companion draft file and the book file.
class CustomCategories : public testing::FixtureBook {
 protected:
  // Folds both outcomes into one string, either "id|label" or the error message, so a table of
  // cases needs a single expected column. The null path means no book file takes part.
  std::string create(std::string_view name) {
    auto made = create_custom_entity_type(conn, name, nullptr);
    if (!made) return made.error().data();
    return made->type.id + "|" + made->type.label;
  }
  std::vector<std::string> types(db::Connection& c) {
    return rows_of(c, "SELECT sort,id,label FROM custom_entity_types ORDER BY sort");
  }
};

// All names go into the same file one after another, so order matters: "bEAST" is refused only
// because "Beast" was created just before it.
TEST_F(CustomCategories, NameRules) {
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  struct Case {
    std::string name;
    std::string answer;
  };
  // Outer whitespace is trimmed, the full-width space included. A zero-width joiner is kept
  // between visible characters but refused as the whole name, while a zero-width space is refused
  // even between them. Clashes with built-in and existing names ignore case, as PERSON and bEAST
  // show.
  const Case cases[] = {
      {" 法宝\u3000", "custom:法宝|法宝"},
      {twenty, "custom:" + twenty + "|" + twenty},
      {twenty + "一", "分类名称最多 20 个字"},
      {" \t ", "分类名称不能为空"},
      {"灵\n兽", "请输入一行可见的分类名称"},
      {"灵\u200b兽", "请输入一行可见的分类名称"},
      {"\u200d", "请输入一行可见的分类名称"},
      {"\u200c\ufe0f", "请输入一行可见的分类名称"},
      {"灵\u200d兽", "custom:灵\u200d兽|灵\u200d兽"},
      {"Custom:Beast", "分类名称不能以 custom: 开头"},
      {"custom:", "分类名称不能以 custom: 开头"},
      {"custom", "custom:custom|custom"},
      {"PERSON", "已有这个分类名称，请换一个"},
      {"All", "已有这个分类名称，请换一个"},
      {"全部", "已有这个分类名称，请换一个"},
      {"Beast", "custom:Beast|Beast"},
      {"bEAST", "已有这个分类名称，请换一个"},
  };
  for (const auto& c : cases) EXPECT_EQ(create(c.name), c.answer) << c.name;
  auto listed = read_custom_entity_types(conn);
  ASSERT_TRUE(listed);
  std::vector<std::string> labels;
  for (const auto& t : *listed) labels.push_back(t.label);
  // Only the accepted names are listed, in the order they were created.
  EXPECT_EQ(labels, (std::vector<std::string>{"法宝", twenty, "灵\u200d兽", "custom", "Beast"}));
}

// Here conn is the companion draft file and book is a second connection to the book file that conn
// attaches as "work". Checking through book shows what was really committed there.
class CompanionCategories : public CustomCategories {
 protected:
  void SetUp() override {
    ASSERT_TRUE(book_dir.path() != dir.path());
    // The book's list starts at sort 4 so that a new category must get 5; numbering by row count
    // or from the companion's empty list would show.
    exec_ok(book, "INSERT INTO custom_entity_types(sort,id,label) VALUES (4,'custom:阵法','阵法')");
  }
  // Declaration order matters: the path needs the directory and the connection needs the path.
  // Destruction runs the other way, closing the connection before the directory goes.
  testing::TempDir book_dir;
  std::filesystem::path book_path = book_dir.path() / "本书.dirad";
  db::Connection book = testing::make_book(book_path);
  std::string book_file = book_path.string();
  bool attached() {
    return !rows_of(conn, "SELECT name FROM pragma_database_list WHERE name='work'").empty();
  }
};

// The companion starts without categories and ends with both, 阵法 included, so the create brings
// over the book's whole list and not just the new row.
TEST_F(CompanionCategories, CreateWritesBothFilesInOneTransaction) {
  auto made = create_custom_entity_type(conn, "法宝", &book_file);
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(made->type, (CustomEntityType{"custom:法宝", "法宝"}));
  EXPECT_FALSE(made->left_attached);
  EXPECT_FALSE(attached());
  const std::vector<std::string> both{"4|custom:阵法|阵法", "5|custom:法宝|法宝"};
  EXPECT_EQ(types(book), both);
  EXPECT_EQ(types(conn), both);

  // A refused name leaves both files and the attachment as they were.
  auto refused = create_custom_entity_type(conn, "阵法", &book_file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), "已有这个分类名称，请换一个");
  EXPECT_FALSE(attached());
  EXPECT_EQ(types(book), both);
  EXPECT_EQ(types(conn), both);
}

// Two ways to fail before anything is written: a database that answers with another journal mode,
// and one whose switch is blocked. The error kinds differ, Script for the first and Database for
// the second.
TEST_F(CompanionCategories, AFileThatCannotJournalToDeleteIsDetachedAgain) {
  // An in-memory database answers the journal mode "memory".
  const std::string memory = ":memory:";
  auto refused = create_custom_entity_type(conn, "法宝", &memory);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Script);
  EXPECT_EQ(refused.error().data(), "稿件文件无法用于原子提交");
  EXPECT_FALSE(attached());

  // Another connection reads the book file in WAL mode, so the switch to
  // DELETE fails; the failure is the database's own.
  exec_ok(book, "PRAGMA journal_mode=WAL");
  // BEGIN alone takes no lock in SQLite; the SELECT starts the read that keeps the file in WAL
  // mode.
  exec_ok(book, "BEGIN; SELECT count(*) FROM custom_entity_types;");
  // Without waiting, the blocked switch fails at once.
  conn.set_busy_timeout(0);
  auto locked = create_custom_entity_type(conn, "法宝", &book_file);
  // Ends the read before the assertions, so an early return can't leave the transaction open.
  exec_ok(book, "COMMIT");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), AppError::Kind::Database);
  EXPECT_FALSE(attached());
  EXPECT_EQ(types(book), std::vector<std::string>{"4|custom:阵法|阵法"});
  EXPECT_TRUE(types(conn).empty());
}

// SQLite asks this callback while it prepares a statement. Denying only the detach action lets the
// attach, the writes and the commit through.
int deny_detach(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(CompanionCategories, AFailedDetachAfterTheCommitStillAnswersTheCategory) {
  sqlite3_set_authorizer(conn.raw(), deny_detach, nullptr);
  auto made = create_custom_entity_type(conn, "法宝", &book_file);
  // Removed before the first assertion, since both an early return and the next create need a
  // connection that can detach again.
  sqlite3_set_authorizer(conn.raw(), nullptr, nullptr);
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(made->type.id, "custom:法宝");
  // The category is already committed in both files, so the failed detach is reported as a flag
  // beside the result and not as an error that would invite a second create.
  EXPECT_TRUE(made->left_attached);
  EXPECT_TRUE(attached());
  EXPECT_EQ(types(book), types(conn));

  // The next create detaches the leftover first and attaches afresh.
  auto next = create_custom_entity_type(conn, "灵兽", &book_file);
  ASSERT_TRUE(next) << next.error().debug();
  EXPECT_FALSE(attached());
  EXPECT_EQ(types(book), (std::vector<std::string>{"4|custom:阵法|阵法", "5|custom:法宝|法宝",
                                                   "6|custom:灵兽|灵兽"}));
  EXPECT_EQ(types(book), types(conn));
}

}  // namespace
}  // namespace quillstead::lore
