// The card store's readers and card creation on a real book file: the type
// check, the built-in field catalogue, the catalogue's order, one card read
// whole and its JSON, and a creation that leaves nothing behind on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chapters/insert_chapter.h"
#include "lore/card_reader.h"
#include "lore/card_types.h"
#include "lore/catalogue.h"
#include "lore/create_card.h"
#include "lore/entity_schema.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::rows_of;
using testing::text_of;

// Shared fixture for the store tests. Each test runs against the book behind `conn`, with two
// custom categories already in place, and the helpers turn a failed read into a reported
// expectation plus an empty value, so a test carries on to its own comparison instead of
// dereferencing an error.
class CardStore : public testing::FixtureBook {
 protected:
  void SetUp() override {
    // The sort numbers run against the insert order: 法宝 goes in first with sort 2, Beast second
    // with sort 1. The catalogue order test needs this to tell ordering by `sort` from ordering by
    // insertion.
    exec_ok(conn,
            "INSERT INTO custom_entity_types(sort,id,label) VALUES "
            "(2,'custom:法宝','法宝'),(1,'custom:Beast','Beast')");
  }
  std::vector<std::int64_t> catalogue_ids() {
    auto cat = load_entity_catalogue(conn);
    EXPECT_TRUE(cat.has_value()) << (cat ? "" : cat.error().debug());
    // Only ids are kept, in the order the catalogue returned them, so a test can compare the whole
    // ordering in one expectation. A failed load leaves the list empty.
    std::vector<std::int64_t> ids;
    for (const auto& s : cat.value_or(std::vector<EntitySummary>{})) ids.push_back(s.id);
    return ids;
  }
  // Reads with notes and biography unless `full` is false. On failure the caller gets a default
  // card, so later expectations on its members fail as well but nothing crashes.
  EntityCard card(std::int64_t id, bool full = true) {
    auto c = load_entity_card(conn, id, full);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().debug());
    return c.value_or(EntityCard{});
  }
  // Every row a card write could touch, so a refused write can be shown to
  // have changed nothing.
  std::vector<std::string> card_state() {
    // Every query has a fixed order, so two dumps are equal exactly when the rows are. `meta` is
    // included because creation also writes `mention_index_version` there, and a refused write
    // must not move that either.
    return testing::dump_tables(
        conn, {"SELECT * FROM entities ORDER BY id", "SELECT * FROM entity_links ORDER BY id",
               "SELECT * FROM mentions ORDER BY rowid", "SELECT * FROM relation_edits ORDER BY id",
               "SELECT * FROM meta ORDER BY key"});
  }
};

// The match is byte for byte, with no trimming and no case folding. `custom:beast` is refused
// although `custom:Beast` exists, and a bare `custom:` prefix or one without its colon is no
// category.
TEST_F(CardStore, TypeCheckAcceptsBuiltinsAndExactCategoriesOnly) {
  struct Case {
    std::string type;
    bool ok;
  } cases[] = {
      {"person", true},
      {"place", true},
      {"item", true},
      {"ability", true},
      {"faction", true},
      {"rule", true},
      {"other", true},
      {"custom:法宝", true},
      {"custom:Beast", true},
      {"Person", false},
      {" person", false},
      {"person ", false},
      {"", false},
      {"custom:", false},
      {"custom:beast", false},
      {"custom:法宝 ", false},
      {"custom法宝", false},
      {"custom:无此类", false},
  };
  for (const auto& c : cases) {
    auto r = check_entity_type(conn, c.type);
    EXPECT_EQ(r.has_value(), c.ok) << c.type;
    if (!r) {
      // The error carries the type exactly as it was passed in, so a stray space or an empty type
      // shows up unchanged at the end of the message.
      EXPECT_EQ(r.error(), AppError::unknown_entity_type(c.type));
      EXPECT_EQ(r.error().text(), "不认识的设定类型：" + c.type);
    }
  }
  // A category counts only while its row exists.
  exec_ok(conn, "DELETE FROM custom_entity_types WHERE id='custom:法宝'");
  // The same string passed the check a few lines above, so the answer has to come from the table
  // as it stands at the time of the call, not from a list read earlier.
  EXPECT_FALSE(check_entity_type(conn, "custom:法宝").has_value());
}

// The schema itself rejects these rows, whatever code writes them. The inserts cover a category
// differing from a stored one only in case, an id whose part after the colon is not its label, a
// colour with capital hex digits, a relation basis outside the accepted words and an unknown
// source.
TEST_F(CardStore, TablesRefuseWhatTheStoreNeverHolds) {
  exec_ok(conn, "INSERT INTO entities(id,type,name) VALUES (1,'place','城'),(2,'item','剑')");
  for (const char* sql : {
           "INSERT INTO custom_entity_types(sort,id,label) VALUES (3,'custom:beast','beast')",
           "INSERT INTO custom_entity_types(sort,id,label) VALUES (3,'custom:甲','乙')",
           "INSERT INTO entity_fields(entity_id,key,value,sort,timeline_color) "
           "VALUES (1,'特点','',0,'#A0B1C2')",
           "INSERT INTO entity_links(entity_id,field,target_id,sort,relation_basis) "
           "VALUES (2,'所有者',1,0,'guessed')",
           "INSERT INTO entities(type,name,source) VALUES ('place','x','import')",
       }) {
    EXPECT_FALSE(conn.exec(sql).has_value()) << sql;
  }
  // The same field row goes in once its colour is in lower case. This shows that the refusal above
  // came from the capitals in `#A0B1C2` and not from another column of the row.
  exec_ok(conn,
          "INSERT INTO entity_fields(entity_id,key,value,sort,timeline_color) "
          "VALUES (1,'特点','',0,'#a0b1c2')");
}

// Pins the built-in definitions that other code relies on by position and by key. A change to the
// field catalogue, even only to its order, has to be made here as well.
TEST_F(CardStore, FieldCatalogueHoldsTheBuiltinFields) {
  std::vector<std::string> person;
  for (const auto& f : schema_fields("person")) person.push_back(f.key);
  EXPECT_EQ(person,
            (std::vector<std::string>{"身份", "角色定位", "势力", "年龄", "外貌", "性格", "关系"}));
  EXPECT_EQ(schema_fields("person")[0], (FieldDef{"身份", {}, "", false, false, {}}));
  EXPECT_EQ(schema_fields("person")[1].important_values.size(), 15u);
  // 关系 accepts only persons as targets, while 所有者 below accepts a person or a faction. These
  // target types decide which links a card may hold when it is saved.
  EXPECT_EQ(schema_fields("person")[6],
            (FieldDef{"关系", {"person"}, "对方是他的什么人，如师父、仇人", true, false, {}}));
  EXPECT_EQ(schema_fields("item")[0],
            (FieldDef{"所有者", {"person", "faction"}, "如原主人、借用", true, true, {}}));
  EXPECT_EQ(schema_fields("ability")[3],
            (FieldDef{"拥有者", {"person"}, "如练到第三层", true, false, {}}));
  EXPECT_EQ(schema_fields("faction").size(), 4u);
  EXPECT_EQ(schema_fields("rule").size(), 5u);
  EXPECT_EQ(schema_fields("place").size(), 2u);
  // Unknown types, custom categories and the non-type key `_说明` give an empty list rather than an
  // error, so a caller of `schema_fields` cannot tell an unknown type from one without fields.
  for (const char* none : {"other", "custom:法宝", "", "Person", "_说明"})
    EXPECT_TRUE(schema_fields(none).empty()) << none;
  // Lookups hand out the one stored list.
  EXPECT_EQ(&schema_fields("person"), &schema_fields("person"));
}

// Unlike `schema_fields`, `field_catalogue_items` separates two cases: `other` is a known type
// with no fields and gives an empty list, while an unknown type or a custom category gives no list
// at all.
TEST_F(CardStore, CandidatesSeeTheCatalogueAsKeysAndLinkFlags) {
  auto describe = [](std::string_view type) {
    auto items = field_catalogue_items(type);
    if (!items) return std::string("none");
    std::string out;
    // An arrow after the key marks a link field, so one string checks the keys, their order and
    // the flags together. For `item` only 所有者 has the flag, which gives "所有者→ 用途 来历 ".
    for (const auto& i : *items) out += i.key + (i.relation ? "→ " : " ");
    return out;
  };
  EXPECT_EQ(describe("item"), "所有者→ 用途 来历 ");
  EXPECT_EQ(describe("person"), "身份 角色定位 势力→ 年龄 外貌 性格 关系→ ");
  EXPECT_EQ(describe("other"), "");
  EXPECT_EQ(describe("Person"), "none");
  EXPECT_EQ(describe("custom:法宝"), "none");
}

TEST_F(CardStore, CatalogueKeepsTypeRankCategorySortAndId) {
  // Ids are chosen so that id order alone would be wrong: place 9 comes before person 10, and 法宝
  // card 11 before Beast card 12. Card 17 is deleted and must not appear at all.
  exec_ok(conn,
          "INSERT INTO entities(id,type,name) VALUES (9,'place','城'),(10,'person','人'),"
          "(11,'custom:法宝','剑'),(12,'custom:Beast','狼'),(13,'custom:法宝','鼎'),"
          "(14,'custom:gone','旧'),(15,'other','杂'),(16,'rule','律'),(17,'person','删')");
  exec_ok(conn, "UPDATE entities SET deleted_at='2026-01-01T00:00:00Z' WHERE id=17");
  // Cards of a category with no row come first among rank 7.
  EXPECT_EQ(catalogue_ids(), (std::vector<std::int64_t>{10, 9, 16, 15, 14, 12, 11, 13}));
  // A second, fresh book without any cards. No rows is a normal result, an empty JSON array, and
  // not a failure.
  auto empty_book = testing::make_book(dir.path() / "空.dirad");
  auto none = load_entity_catalogue(empty_book);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(entity_catalogue_json(*none).dump(), "[]");
}

TEST_F(CardStore, CatalogueRowsCarryAliasesInInsertOrderAndOnlyALiveParent) {
  // The aliases go in as 紫禁, 大内, 宫城, which is not their sorted order, so the expected JSON shows
  // that insertion order is kept.
  exec_ok(conn,
          "INSERT INTO entities(id,type,name,source) VALUES (1,'place','京城','ai'),"
          "(2,'place','皇宫','manual');"
          "UPDATE entities SET parent_id=1 WHERE id=2;"
          "INSERT INTO entity_aliases(entity_id,alias) VALUES (2,'紫禁'),(2,'大内'),(2,'宫城')");
  // The dumped text is compared, not the parsed value, so the order of the members is part of what
  // is checked. Each call reads the catalogue again, which lets the test look before and after a
  // change.
  auto json = [&] {
    auto cat = load_entity_catalogue(conn);
    EXPECT_TRUE(cat.has_value());
    return entity_catalogue_json(cat.value_or(std::vector<EntitySummary>{})).dump();
  };
  EXPECT_EQ(json(),
            R"([{"id":1,"type":"place","name":"京城","aliases":[],"source":"ai","parentId":null},)"
            R"({"id":2,"type":"place","name":"皇宫","aliases":["紫禁","大内","宫城"],)"
            R"("source":"manual","parentId":1}])");
  exec_ok(conn, "UPDATE entities SET deleted_at='x' WHERE id=1");
  EXPECT_EQ(json(), R"([{"id":2,"type":"place","name":"皇宫","aliases":["紫禁","大内","宫城"],)"
                    R"("source":"manual","parentId":null}])");
  // Deleting the parent only hides it from the output. The child's `parent_id` is left in its row,
  // so restoring the parent brings the relation back without writing to the child.
  exec_ok(conn, "UPDATE entities SET deleted_at=NULL WHERE id=1");
  EXPECT_NE(json().find(R"("parentId":1)"), std::string::npos);
}

TEST_F(CardStore, CardJsonKeepsItsMemberOrderAndLiveRules) {
  auto c1 = chapters::insert_chapter(conn, 1, std::nullopt);
  auto c2 = chapters::insert_chapter(conn, 1, std::nullopt);
  ASSERT_TRUE(c1 && c2);
  // One chapter stays live with a title, the other has a title but is deleted. The card must show
  // the first title and leave out the second.
  exec_ok(conn, "UPDATE chapters SET title='起' WHERE id=" + std::to_string(c1->id) +
                    "; UPDATE chapters SET title='删', deleted_at='x' WHERE id=" +
                    std::to_string(c2->id));
  const auto live = std::to_string(c1->id), gone = std::to_string(c2->id);
  exec_ok(conn,
          "INSERT INTO entities(id,type,name,notes) VALUES (1,'place','京城','城记'),"
          "(2,'person','林远',''),(3,'person','苏晚',''),(4,'item','剑','')");
  // Ids, insertion order and sort numbers disagree on purpose. The fields go in as 5, 4, 3 with
  // sorts 1, 1, 0 and must come out as 3, 4, 5, by sort and then by id. Links 7, 8, 9 have sorts
  // 1, 0, 2, so 8 comes before 7.
  exec_ok(conn,
          "INSERT INTO entity_aliases(entity_id,alias) VALUES (1,'乙'),(1,'甲');"
          "INSERT INTO entity_excludes(entity_id,text) VALUES (1,'京城大学');"
          "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,until_chapter) "
          "VALUES (5,1,'特点','繁华',1," +
              live + ",NULL),(4,1,'位置','北',1,NULL," + gone + "),(3,1,'位置','南',0," + gone +
              ",NULL);"
              "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,"
              "moved_unimplemented,relation_basis) VALUES "
              "(7,1,'统治者',2,'皇帝',1," +
              live +
              ",1,'inferred'),(8,1,'统治者',3,'',0,NULL,0,NULL),"
              "(9,1,'宝物',4,'镇国',2,NULL,0,NULL),"
              "(10,2,'居所',1,'住',0," +
              live + ",0,'stated'),(6,4,'所在',1,'藏',0,NULL,0,NULL)");
  // Card 4 is the target of link 9 and the source of link 6. Deleting it must take one entry out
  // of the links and one out of the backlinks, while both rows stay in the table.
  exec_ok(conn, "UPDATE entities SET deleted_at='x' WHERE id=4");
  // A deleted chapter keeps its id in `fromChapter` but gives an empty `fromTitle`, as does a
  // missing chapter. `moved` and `relationBasis` are written only when set, so link 8 has neither
  // and link 7 has both.
  EXPECT_EQ(
      entity_card_json(card(1)),
      R"({"biography":null,"id":1,"type":"place","name":"京城","notes":"城记","source":"manual",)"
      R"("aliases":["乙","甲"],"excludes":["京城大学"],"fields":[)"
      R"({"key":"位置","value":"南","fromChapter":)" +
          gone +
          R"(,"untilChapter":null,"fromTitle":""},)"
          R"({"key":"位置","value":"北","fromChapter":null,"untilChapter":)" +
          gone +
          R"(,"fromTitle":""},)"
          R"({"key":"特点","value":"繁华","fromChapter":)" +
          live +
          R"(,"untilChapter":null,"fromTitle":"起"}],"parentId":null,"links":[)"
          R"({"id":8,"field":"统治者","targetId":3,"label":"","fromChapter":null,)"
          R"("untilChapter":null,"fromTitle":""},)"
          R"({"id":7,"moved":true,"field":"统治者","targetId":2,"label":"皇帝",)"
          R"("relationBasis":"inferred","fromChapter":)" +
          live +
          R"(,"untilChapter":null,"fromTitle":"起"}],"backlinks":[)"
          R"({"sourceId":2,"sourceName":"林远","sourceType":"person","field":"居所","label":"住",)"
          R"("relationBasis":"stated","fromTitle":"起"}]})");
  // Read without notes: no notes, no biography.
  exec_ok(conn, R"(UPDATE entities SET biography_json='{"fear":"黑"}' WHERE id=2)");
  // Card 2 is a person with a stored biography, so the two empty members come from reading without
  // notes and not from missing data.
  auto brief = card(2, false);
  EXPECT_FALSE(brief.biography.has_value());
  EXPECT_FALSE(brief.biography_layout.has_value());
  // The target comes back with the restore, untouched.
  exec_ok(conn, "UPDATE entities SET deleted_at=NULL WHERE id=4");
  // Links 7, 8 and 9 are back, and the backlinks now come from 林远 through link 10 and from 剑
  // through link 6.
  EXPECT_EQ(card(1).links.size(), 3u);
  EXPECT_EQ(card(1).backlinks.size(), 2u);
}

TEST_F(CardStore, PersonsCarryTheLayoutAndTheirBiography) {
  exec_ok(conn, "INSERT INTO entities(id,type,name) VALUES (1,'person','林远'),(2,'place','城')");
  auto person = serialize_entity_card(card(1));
  // The layout comes before every other member of a person's JSON. A place has no such member at
  // all, while `biography` is present as null for both.
  EXPECT_EQ(person.begin().key(), "biographyLayout");
  EXPECT_EQ(person["biographyLayout"].dump(), R"({"hidden":[],"custom":[]})");
  EXPECT_TRUE(person["biography"].is_null());
  auto place = serialize_entity_card(card(2));
  EXPECT_FALSE(place.contains("biographyLayout"));
  EXPECT_TRUE(place["biography"].is_null());

  // Both stored texts have their members out of order and hold an unknown one, `x` and `zzz`.
  // Reading puts the known members in their fixed order, drops the unknown ones, fills missing
  // biography texts with empty strings and sorts `extra` by key.
  exec_ok(
      conn,
      R"(UPDATE biography_layout SET layout='{"custom":[{"label":"口音","section":"action","key":"custom:a"}],"hidden":["fear"],"x":1}';)"
      R"(UPDATE entities SET biography_json='{"identity":"剑客","extra":{"custom:b":"2","custom:a":"1"},"zzz":5}' WHERE id=1)");
  person = serialize_entity_card(card(1));
  EXPECT_EQ(
      person["biographyLayout"].dump(),
      R"({"hidden":["fear"],"custom":[{"key":"custom:a","section":"action","label":"口音"}]})");
  EXPECT_EQ(person["biography"].dump(),
            R"({"fullName":"","identity":"剑客","personality":"","appearance":"",)"
            R"("relationships":"","mannerism":"","belief":"","desire":"","fear":"","flaw":"",)"
            R"("secret":"","contrast":"","goal":"","motivation":"","resources":"","arc":"",)"
            R"("extra":{"custom:a":"1","custom:b":"2"}})");

  struct Bad {
    const char* sql;
    std::string text;
  } bad[] = {
      {R"(UPDATE entities SET biography_json='{"fear":null}' WHERE id=1)", "无法读取人物小传"},
      {R"(UPDATE entities SET biography_json='[1]' WHERE id=1)", "无法读取人物小传"},
      {R"(UPDATE entities SET biography_json='{"a":1,"a":2}' WHERE id=1)", "无法读取人物小传"},
      {R"(UPDATE entities SET biography_json=NULL WHERE id=1;)"
       R"(UPDATE biography_layout SET layout='{"custom":[{"key":"k","section":"left","label":"l"}]}')",
       "无法读取全书小传条目"},
      {R"(UPDATE biography_layout SET layout='{"hidden":[],"hidden":["fear"]}')",
       "无法读取全书小传条目"},
  };
  // The statements build on each other and must run in this order. The fourth sets the biography
  // back to NULL, because a damaged biography would otherwise still be there when the layout cases
  // expect the layout's own message.
  for (const auto& b : bad) {
    exec_ok(conn, b.sql);
    auto r = load_entity_card(conn, 1, true);
    ASSERT_FALSE(r.has_value()) << b.sql;
    EXPECT_EQ(r.error().text(), b.text) << b.sql;
  }
}

TEST_F(CardStore, ACompanionFileReadsTheBooksLayout) {
  // The companion hides `arc` in its own layout and the book hides `fear`, so the result shows
  // which file the layout was read from.
  auto companion = testing::make_book(dir.path() / "剧.dirad");
  exec_ok(companion,
          "INSERT INTO entities(id,type,name) VALUES (1,'person','林远');"
          R"(UPDATE biography_layout SET layout='{"hidden":["arc"]}';)"
          "CREATE TEMP TABLE biography_catalog(path TEXT NOT NULL)");
  // The temporary table belongs to this one connection, and the path in it points the card reader
  // to the book whose layout applies. The path is bound as a parameter, so its characters need no
  // quoting.
  ASSERT_TRUE(
      db::execute(companion, "INSERT INTO temp.biography_catalog VALUES (?1)", path.string()));
  exec_ok(conn, R"(UPDATE biography_layout SET layout='{"hidden":["fear"]}')");
  auto c = load_entity_card(companion, 1, true);
  ASSERT_TRUE(c.has_value()) << c.error().debug();
  ASSERT_TRUE(c->biography_layout.has_value());
  EXPECT_EQ(c->biography_layout->hidden, std::vector<std::string>{"fear"});
}

TEST_F(CardStore, DeletedOrMissingCardsAreNotFound) {
  exec_ok(conn, "INSERT INTO entities(id,type,name,deleted_at) VALUES (1,'place','城','x')");
  // A deleted card, an id that was never used and a negative id all give the same message, so a
  // caller cannot tell them apart by the text.
  for (std::int64_t id : {1, 2, -1}) {
    auto r = load_entity_card(conn, id, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "找不到这个设定，它可能已被删除");
  }
}

TEST_F(CardStore, CreationTrimsTheNameAndIndexesItsMentions) {
  exec_ok(conn, "UPDATE chapters SET content='林远走进京城，林远笑了。'");
  // The name has ASCII spaces in front and an ideographic space, U+3000, behind, and both are
  // trimmed. The chapter text holds 林远 twice, hence the two mentions expected below.
  auto made = create_entity(conn, "person", "  林远\u3000");
  ASSERT_TRUE(made.has_value()) << made.error().debug();
  EXPECT_EQ(made->name, "林远");
  EXPECT_EQ(made->source, "manual");
  EXPECT_TRUE(made->biography_layout.has_value());
  EXPECT_FALSE(made->biography.has_value());
  EXPECT_EQ(
      int_of(conn, "SELECT count(*) FROM mentions WHERE entity_id=" + std::to_string(made->id)), 2);
  EXPECT_EQ(text_of(conn, "SELECT value FROM meta WHERE key='mention_index_version'"), "1");

  // A name made only of white space is not refused. It becomes the placeholder 未命名 after trimming.
  auto blank = create_entity(conn, "custom:法宝", " \t\u3000");
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->name, "未命名");
  // Names need not be unique: a second person called 林远 gets a card and an id of its own.
  auto twin = create_entity(conn, "person", "林远");
  ASSERT_TRUE(twin.has_value());
  EXPECT_NE(twin->id, made->id);
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(CardStore, PersonCreationFoldsStoredRelationEditsIntoLinks) {
  exec_ok(conn, "INSERT INTO entities(id,type,name) VALUES (1,'person','林远')");
  // The stored edit knows its two people only by name, and so far only 林远 has a card. It can
  // become a link once both names belong to persons.
  exec_ok(conn, R"sql(INSERT INTO relation_edits(actors,chapter_id,label,affinity) VALUES )sql"
                R"sql(('[{"name":"林远"},{"name":"苏晚"}]',NULL,'师妹','friendly'))sql");
  // A place with the right name does not count, so the edit stays. Creating the person 苏晚
  // afterwards uses it up and leaves exactly one link row, with its label and affinity.
  auto place = create_entity(conn, "place", "苏晚");
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM relation_edits"), 1);
  auto person = create_entity(conn, "person", "苏晚");
  ASSERT_TRUE(person.has_value()) << person.error().debug();
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM relation_edits"), 0);
  EXPECT_EQ(rows_of(conn, "SELECT field, label, affinity FROM entity_links"),
            (std::vector<std::string>{"关系|师妹|friendly"}));
}

TEST_F(CardStore, RefusedCreationLeavesTheBookAsItWas) {
  exec_ok(conn, "UPDATE chapters SET content='林远'");
  // One successful creation comes first, so the dump holds a card, its mention and the index
  // version, and a refusal that cleared or rebuilt them would show.
  ASSERT_TRUE(create_entity(conn, "person", "林远").has_value());
  auto before = card_state();
  for (const char* kind : {"Person", "custom:无此类", "", " place"}) {
    auto r = create_entity(conn, kind, "苏晚");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), std::string("不认识的设定类型：") + kind);
    // A refusal must not leave a transaction open, or the next write on this connection would run
    // inside it.
    EXPECT_FALSE(conn.in_transaction());
  }
  EXPECT_EQ(card_state(), before);
}

TEST_F(CardStore, ALateFailureTakesTheNewCardBackToo) {
  exec_ok(conn, "UPDATE chapters SET content='苏晚来了'");
  // The dump is taken before the trigger exists and compared after it is dropped, so the two
  // differ only if the failed creation left rows behind.
  auto before = card_state();
  // The mention rebuild is the last write; make it fail after the insert.
  exec_ok(conn,
          "CREATE TEMP TRIGGER no_mentions BEFORE INSERT ON mentions "
          "BEGIN SELECT RAISE(ABORT, '写不进提及'); END");
  // `RAISE(ABORT)` undoes only the statement that fired it and leaves the transaction and its
  // earlier writes in place. The card row goes away only because `create_entity` rolls the whole
  // transaction back.
  auto r = create_entity(conn, "person", "苏晚");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "读写书籍文件时出错：写不进提及");
  EXPECT_FALSE(conn.in_transaction());
  exec_ok(conn, "DROP TRIGGER temp.no_mentions");
  EXPECT_EQ(card_state(), before);
}

}  // namespace
}  // namespace quillstead::lore
