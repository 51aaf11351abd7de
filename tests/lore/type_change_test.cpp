// Changing a card's type and undoing it on a real book file: what the change
// writes into the notes and takes away, an undo that puts all of it back, and
// undo records that no longer fit the book (the card changed since, or the
// record was altered on its way) refused with the book left as it was.
#include "lore/type_change.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chapters/chapter_span.h"
#include "lore/card_reader.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore {
namespace {

using json::Json;
using testing::exec_ok;
using testing::int_of;
using testing::rows_of;
using testing::text_of;

class TypeChangeTest : public testing::FixtureBook {
 protected:
  std::int64_t chapter = 0;
  std::string title;

  void SetUp() override { seed(); }
  // The same cards again, from empty tables.
  void reseed() {
    exec_ok(conn,
            "DELETE FROM relation_edits; DELETE FROM relation_note_affinities; "
            "DELETE FROM entity_links; DELETE FROM entity_fields; DELETE FROM entities");
    seed();
  }
  void seed() {
    chapter = int_of(conn, "SELECT min(id) FROM chapters");
    title = text_of(conn, "SELECT title FROM chapters WHERE id=" + std::to_string(chapter));
    const std::string c = std::to_string(chapter);
    // 1 林远 (person) with three fields, an own faction link and an own
    // relation link; 3 and 4 point at him with links a place refuses, 2 with a
    // relation link; 5 and the deleted 6 are his children.
    exec_ok(conn,
            "INSERT INTO entities(id,type,name,notes,parent_id,deleted_at) VALUES "
            "(1,'person','林远','旧笔记  ',7,NULL),(2,'person','苏晚','',NULL,NULL),"
            "(3,'faction','青云门','',NULL,NULL),(4,'item','青锋剑','',NULL,NULL),"
            "(5,'person','林小远','',1,NULL),(6,'person','林幺','',1,'2026-01-01T00:00:00Z'),"
            "(7,'person','林父','',NULL,NULL),(8,'place','京城','',NULL,NULL)");
    // A fixed creation time, so that cards seeded again read the same.
    exec_ok(conn, "UPDATE entities SET created_at='2026-01-01T00:00:00Z'");
    exec_ok(conn,
            "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,timeline_color,"
            "timeline_note) VALUES (10,1,'身份','剑客',0," +
                c +
                ",'#12ab34','转折'),"
                "(11,1,'关系','师兄',1,NULL,NULL,NULL),(12,1,'空','  ',2,NULL,NULL,'只有注')");
    exec_ok(
        conn,
        "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) VALUES (11,1,'close')");
    exec_ok(
        conn,
        "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,"
        "affinity,relation_basis,timeline_note) VALUES "
        "(20,1,'势力',3,'外门弟子',0," +
            c +
            ",NULL,NULL,'入门'),"
            "(21,1,'关系',2,'师妹',1,NULL,'friendly','stated',NULL),"
            "(22,3,'成员',1,'',0,NULL,NULL,NULL,NULL),(23,2,'关系',1,'师兄',0,NULL,NULL,NULL,NULL),"
            "(24,4,'所有者',1,'原主人',0,NULL,NULL,NULL,NULL)");
  }
  // Everything a change or its undo could touch; field rows without their
  // ids, which the undo gives anew.
  std::vector<std::string> state() {
    return testing::dump_tables(
        conn,
        {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
         "SELECT entity_id,key,value,sort,from_chapter,until_chapter,timeline_color,timeline_note "
         "FROM entity_fields ORDER BY entity_id,sort",
         "SELECT f.entity_id,f.sort,a.draft_id,a.affinity FROM relation_note_affinities a "
         "JOIN entity_fields f ON f.id=a.field_id ORDER BY 1,2",
         "SELECT * FROM relation_edits ORDER BY id"});
  }
  TypeChange change(std::int64_t id, const std::string& kind,
                    std::optional<TypeChangeMove> move = std::nullopt) {
    auto r = change_entity_type(conn, id, kind, move);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().debug());
    EXPECT_FALSE(conn.in_transaction());
    return r.value_or(TypeChange{});
  }
  // The record as the page holds it and sends it back.
  static Json record_of(const TypeChange& c) { return Json(write_type_change_undo(c.undo)); }
  std::expected<EntityCard, AppError> undo(const Json& record) {
    auto read = read_type_change_undo(record);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error()) << record.dump();
    if (!read) return std::unexpected(AppError::lore("unreadable"));
    return undo_entity_type_change(conn, *read, &chapters::check_chapter_span);
  }
};

TEST_F(TypeChangeTest, AChangeWritesTheCardIntoItsNotesAndItsUndoPutsAllBack) {
  auto before = state();
  auto card_before = load_entity_card(conn, 1, true);
  ASSERT_TRUE(card_before.has_value());
  auto done = change(1, "place");

  EXPECT_EQ(done.card.type, "place");
  EXPECT_EQ(done.card.notes, "旧笔记\n身份（" + title +
                                 "起）：剑客；关系：师兄；势力：青云门（外门弟子，" + title +
                                 "起）");
  EXPECT_EQ(done.card.parent_id, std::nullopt);
  EXPECT_TRUE(done.card.fields.empty());
  EXPECT_EQ(done.backlinks_removed, 2);
  // Relation links stay both ways; the rest go, the card's own first.
  EXPECT_EQ(rows_of(conn, "SELECT id FROM entity_links ORDER BY id"),
            (std::vector<std::string>{"21", "23"}));
  std::vector<std::int64_t> dropped;
  for (const auto& l : done.undo.links) dropped.push_back(l.id);
  EXPECT_EQ(dropped, (std::vector<std::int64_t>{20, 22, 24}));
  EXPECT_EQ(done.undo.children, (std::vector<std::int64_t>{5, 6}));
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM entities WHERE parent_id=1"),
            (std::vector<std::string>{"0"}));
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM relation_note_affinities"), 0);

  Json record = record_of(done);
  EXPECT_EQ(record["timelineStyles"], Json::parse(R"([[0,"#12ab34","转折"],[2,null,"只有注"]])"));
  EXPECT_EQ(record["noteAffinities"], Json::parse(R"([[1,1,"close"]])"));
  EXPECT_EQ(record["parentId"], 7);
  EXPECT_FALSE(record.contains("afterMove"));

  auto back = undo(record);
  ASSERT_TRUE(back.has_value()) << back.error().debug();
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(*back, *card_before);
  EXPECT_EQ(state(), before);
}

TEST_F(TypeChangeTest, AChangeIntoTheSameTypeWritesNothing) {
  auto before = state();
  auto done = change(1, "person");
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(done.undo.links.empty());
  EXPECT_EQ(done.backlinks_removed, 0);
  EXPECT_EQ(done.card.parent_id, 7);
  auto back = undo(record_of(done));
  ASSERT_TRUE(back.has_value()) << back.error().debug();
  EXPECT_EQ(state(), before);
}

TEST_F(TypeChangeTest, AMoveUnderAParentIsCheckedAndUndone) {
  auto before = state();
  struct Refused {
    std::int64_t parent;
    std::string from, kind, text;
  } refused[] = {
      {8, "place", "place", "拖动的设定类型已经变了，请重新拖放"},
      {7, "person", "person", "拖动的设定已是目标类型，请重新拖放"},
      {3, "person", "place", "上级只能是同一类的设定"},
      {404, "person", "place", "找不到这个设定，它可能已被删除"},
      {8, "person", "custom:无此类", "不认识的设定类型：custom:无此类"},
  };
  for (const auto& r : refused) {
    auto got = change_entity_type(conn, 1, r.kind, TypeChangeMove{r.parent, r.from});
    ASSERT_FALSE(got.has_value()) << r.text;
    EXPECT_EQ(got.error().text(), r.text);
  }
  EXPECT_EQ(state(), before);

  auto done = change(1, "place", TypeChangeMove{8, "person"});
  EXPECT_EQ(done.card.parent_id, 8);
  Json record = record_of(done);
  EXPECT_EQ(record["afterMove"]["parentId"], 8);
  EXPECT_FALSE(record.contains("after"));
  auto back = undo(record);
  ASSERT_TRUE(back.has_value()) << back.error().debug();
  EXPECT_EQ(state(), before);
  // A second replay finds the card no longer as the move left it.
  auto again = undo(record);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "相关设定已有新改动，无法撤销这次类型修改");
  EXPECT_EQ(state(), before);
}

TEST_F(TypeChangeTest, AChangeIntoAPersonFoldsStoredRelationEdits) {
  exec_ok(conn, R"sql(INSERT INTO relation_edits(actors,chapter_id,label,affinity) VALUES )sql"
                R"sql(('[{"name":"林远"},{"name":"京城"}]',NULL,'故乡','friendly'))sql");
  change(8, "item");
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM relation_edits"), 1);
  change(8, "person");
  EXPECT_EQ(rows_of(conn, "SELECT count(*) FROM relation_edits"), (std::vector<std::string>{"0"}));
}

TEST_F(TypeChangeTest, AnUndoOfACardChangedSinceIsRefusedAndLeavesTheBookAlone) {
  struct Case {
    std::string what, sql;
  } cases[] = {
      {"a new field",
       "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'气候','湿',0)"},
      {"edited notes", "UPDATE entities SET notes='改过' WHERE id=1"},
      {"a new parent", "UPDATE entities SET parent_id=8 WHERE id=1"},
      {"a new type", "UPDATE entities SET type='item' WHERE id=1"},
      {"a child of the new type", "UPDATE entities SET parent_id=1 WHERE id=8"},
      {"an own link",
       "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES "
       "(1,'所属势力',3,'',0)"},
      {"a link a person refuses",
       "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES (3,'所在地',1,'',0)"},
      {"the old parent now a place", "UPDATE entities SET type='place' WHERE id=7"},
      // Re-attaching 5 under 林远 would close 林远 → 7 → 5 → 林远.
      {"the old parent now below a child", "UPDATE entities SET parent_id=5 WHERE id=7"},
  };
  for (const auto& c : cases) {
    auto saved = state();
    auto done = change(1, "place");
    exec_ok(conn, c.sql);
    auto changed = state();
    auto r = undo(record_of(done));
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().text(), "相关设定已有新改动，无法撤销这次类型修改") << c.what;
    EXPECT_EQ(state(), changed) << c.what;
    reseed();
    EXPECT_EQ(state(), saved);
  }
}

TEST_F(TypeChangeTest, ARelationLinkAddedSinceDoesNotBlockTheUndo) {
  auto done = change(1, "place");
  exec_ok(conn,
          "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort) VALUES "
          "(30,1,'关系',7,'儿子',5)");
  auto back = undo(record_of(done));
  ASSERT_TRUE(back.has_value()) << back.error().debug();
  EXPECT_EQ(back->type, "person");
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_links WHERE id=30"), 1);
}

TEST_F(TypeChangeTest, AnAlteredRecordIsRefusedBeforeItWritesAnything) {
  exec_ok(conn,
          "INSERT INTO chapters(draft_id,volume_id,title,sort) SELECT draft_id,volume_id,'第二章',"
          "sort+1 FROM chapters WHERE id=" +
              std::to_string(chapter));
  const std::int64_t later = int_of(conn, "SELECT max(id) FROM chapters");
  const std::string conflict = "相关设定已有新改动，无法撤销这次类型修改";
  struct Case {
    std::string what;
    std::function<void(Json&)> alter;
    std::string text;
  } cases[] = {
      // A link the types would allow, but one the change cannot have taken.
      {"a link between two other cards",
       [](Json& r) {
         r["links"][0]["entityId"] = 3;
         r["links"][0]["field"] = "成员";
         r["links"][0]["targetId"] = 7;
         r["links"][0]["id"] = 90;
       },
       conflict},
      {"a relation link",
       [](Json& r) {
         r["links"][0]["field"] = "关系";
         r["links"][0]["id"] = 91;
       },
       conflict},
      {"a link the old type refuses", [](Json& r) { r["links"][0]["targetId"] = 8; }, conflict},
      {"the card as its own child", [](Json& r) { r["children"].push_back(1); }, conflict},
      {"a parent of another type", [](Json& r) { r["parentId"] = 3; }, conflict},
      {"its own child as parent",
       [](Json& r) {
         r["parentId"] = 5;
         r["children"] = Json::array({5});
       },
       conflict},
      {"a chapter that is gone", [](Json& r) { r["fields"][0]["fromChapter"] = 9999; }, conflict},
      {"an end before the start",
       [&](Json& r) {
         r["fields"][0]["fromChapter"] = later;
         r["fields"][0]["untilChapter"] = chapter;
       },
       "结束章不能早于开始章"},
      {"an unknown type", [](Json& r) { r["type"] = "Person"; }, "不认识的设定类型：Person"},
      {"a deleted card", [](Json& r) { r["entityId"] = 6; }, "找不到这个设定，它可能已被删除"},
      {"another card", [](Json& r) { r["entityId"] = 404; }, "找不到这个设定，它可能已被删除"},
  };
  auto done = change(1, "place");
  auto changed = state();
  for (const auto& c : cases) {
    Json record = record_of(done);
    c.alter(record);
    auto r = undo(record);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(state(), changed) << c.what;
  }
  ASSERT_TRUE(undo(record_of(done)).has_value());
}

TEST_F(TypeChangeTest, TheRecordIsReadStrictly) {
  auto done = change(1, "place");
  Json good = record_of(done);
  struct Case {
    std::string what;
    std::function<void(Json&)> alter;
  } cases[] = {
      {"an unknown member", [](Json& r) { r["extra"] = 1; }},
      {"a missing member", [](Json& r) { r.erase("children"); }},
      {"no snapshot", [](Json& r) { r.erase("after"); }},
      {"a fraction", [](Json& r) { r["entityId"] = 1.5; }},
      {"a two-value affinity",
       [](Json& r) {
         r["noteAffinities"][0] = Json::array({1, 1});
       }},
      {"an unknown affinity", [](Json& r) { r["noteAffinities"][0][2] = "warm"; }},
      {"a colour the column refuses", [](Json& r) { r["timelineStyles"][0][1] = "#12AB34"; }},
      {"an unknown link member", [](Json& r) { r["links"][0]["extra"] = true; }},
      {"a field without value", [](Json& r) { r["fields"][0].erase("value"); }},
      {"a moved snapshot without parent",
       [](Json& r) {
         r["afterMove"] = r["after"];
         r.erase("after");
       }},
  };
  for (const auto& c : cases) {
    Json record = good;
    c.alter(record);
    EXPECT_FALSE(read_type_change_undo(record).has_value()) << c.what;
  }
  // The array form in declared order reads as the object does.
  Json as_array = Json::array();
  for (const char* key : {"entityId", "type", "notes", "fields", "parentId", "children", "links"})
    as_array.push_back(good[key]);
  for (const char* key : {"afterMove", "noteAffinities", "timelineStyles", "after"})
    as_array.push_back(good.contains(key) ? good[key] : Json(nullptr));
  auto from_array = read_type_change_undo(as_array);
  auto from_object = read_type_change_undo(good);
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  ASSERT_TRUE(from_object.has_value());
  EXPECT_EQ(*from_array, *from_object);
  EXPECT_EQ(from_object->fields[0].from_title, "");
}

}  // namespace
}  // namespace quillstead::lore
