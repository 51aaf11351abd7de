// The card save's building blocks and its write transaction on a real book
// file: the strict input readers, the row matching and sort numbers, the
// refusal of added field rows, the link rows and the whole write.
#include "lore/card_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chapters/chapter_span.h"
#include "chapters/insert_chapter.h"
#include "json/parse.h"
#include "lore/card_input.h"
#include "lore/card_links.h"
#include "lore/card_rows.h"
#include "lore/card_types.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore::card_write_test {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::rows_of;
using testing::text_of;

// A text that does not parse is reported here and becomes a null value. Without that report, a
// typing mistake in a refusal case would look like the refusal the case expects.
json::Json parsed(std::string_view text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(json::Json());
}

// ---------------------------------------------------------------------------
// The input readers.

TEST(CardInput, ReadsObjectsAndArraysWithDefaults) {
  // A field may be an object or an array in the order key, value, from, until, and a short array
  // leaves the rest unset. Members the reader does not know, such as `x`, `seenFields` and `id`,
  // are passed over.
  auto input = parse_entity_input(parsed(R"({"name":" 林远 ","notes":"n","aliases":["阿远"],
      "excludes":[],"fields":[{"key":"身份","value":"剑客","fromChapter":3,"x":1},["外貌","高"]],
      "seenFields":[1],"id":9,"biography":{"identity":"游侠","extra":{"b":"2","a":"1"}}})"));
  ASSERT_TRUE(input.has_value()) << input.error();
  // The reader hands the name on with its spaces. Trimming happens in the write, so the two steps
  // must not be taken for one another.
  EXPECT_EQ(input->name, " 林远 ");
  EXPECT_TRUE(input->links.empty());
  // Missing `links` become an empty list, but missing `seenLinks` stay unset. The write treats an
  // unset list differently from a list that was sent, so the distinction has to survive the
  // reading.
  EXPECT_FALSE(input->seen_links.has_value());
  ASSERT_EQ(input->fields.size(), 2u);
  EXPECT_EQ(input->fields[0], (EntityField{"身份", "剑客", 3, std::nullopt}));
  EXPECT_EQ(input->fields[1], (EntityField{"外貌", "高", std::nullopt, std::nullopt}));
  ASSERT_TRUE(input->biography.has_value());
  // Biography texts are held by position, in the order the JSON is written: 0 is `fullName`, 1 is
  // `identity` and 8 is `fear`.
  EXPECT_EQ(input->biography->texts[1], "游侠");
  EXPECT_EQ(input->biography->extra.begin()->first, "a");

  // The array form of a link is positional: id, moved, field, target, label, basis, from chapter,
  // until chapter. Here null stands for no starting chapter and 5 is the last one.
  auto link = parse_entity_link(parsed(R"([7, true, "关系", 4, "师父", "inferred", null, 5])"));
  ASSERT_TRUE(link.has_value()) << link.error();
  EXPECT_EQ(*link,
            (EntityLink{7, true, "关系", 4, "师父", RelationBasis::Inferred, std::nullopt, 5}));
  // Only `field` and `targetId` are required. A null id means the same as none, `moved` starts as
  // false and the label as empty.
  auto bare = parse_entity_link(parsed(R"({"field":"所有者","targetId":2,"id":null})"));
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(*bare, (EntityLink{std::nullopt, false, "所有者", 2, "", std::nullopt, std::nullopt,
                               std::nullopt}));
  auto seen = parse_entity_input(
      parsed(R"({"name":"a","notes":"","aliases":[],"excludes":[],"fields":[],"links":[],
                 "seenLinks":[{"id":3,"field":"关系","targetId":2}]})"));
  ASSERT_TRUE(seen.has_value()) << seen.error();
  ASSERT_TRUE(seen->seen_links.has_value());
  EXPECT_EQ(seen->seen_links->at(0).id, 3);
}

TEST(CardInput, RefusesMalformedRecords) {
  // A run of members ending in a comma, which each case completes with its own faulty part. The
  // case with no `fields` has to cut that comma off first, or the text would not be valid JSON and
  // would fail for the wrong reason.
  const std::string base = R"("name":"a","notes":"","aliases":[],"excludes":[],)";
  // Numbers must be written as plain integers, so `1.0` and `1e2` are refused although their
  // values are whole, and 9223372036854775808 is one more than a signed 64-bit integer can hold.
  // Null is accepted for an id or a chapter but not for `links`, `moved`, `label` or a biography
  // text.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"links null", "{" + base + R"("fields":[],"links":null})"},
      {"fields null", "{" + base + R"("fields":null})"},
      {"fields missing", "{" + base.substr(0, base.size() - 1) + "}"},
      {"alias not text", R"({"name":"a","notes":"","aliases":[1],"excludes":[],"fields":[]})"},
      {"fraction", "{" + base + R"("fields":[{"key":"k","value":"v","fromChapter":1.0}]})"},
      {"exponent", "{" + base + R"("fields":[],"links":[{"field":"f","targetId":1e2}]})"},
      {"out of range",
       "{" + base + R"("fields":[],"links":[{"field":"f","targetId":9223372036854775808}]})"},
      {"basis capital",
       "{" + base +
           R"("fields":[],"links":[{"field":"f","targetId":1,"relationBasis":"Stated"}]})"},
      {"basis other",
       "{" + base + R"("fields":[],"links":[{"field":"f","targetId":1,"relationBasis":"told"}]})"},
      {"link without field", "{" + base + R"("fields":[],"links":[{"targetId":1}]})"},
      {"link without target", "{" + base + R"("fields":[],"links":[{"field":"f"}]})"},
      {"moved null",
       "{" + base + R"("fields":[],"links":[{"field":"f","targetId":1,"moved":null}]})"},
      {"label null",
       "{" + base + R"("fields":[],"links":[{"field":"f","targetId":1,"label":null}]})"},
      {"field value missing", "{" + base + R"("fields":[{"key":"k"}]})"},
      {"field array too long", "{" + base + R"("fields":[["k","v",null,null,1]]})"},
      {"biography null text", "{" + base + R"("fields":[],"biography":{"fear":null}})"},
      {"not an object", R"("card")"},
  };
  for (const auto& c : cases) {
    auto input = parse_entity_input(parsed(c.text));
    EXPECT_FALSE(input.has_value()) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The row helpers.

TEST(CardRows, TakeMatchingRowPrefersEqualTextAndTakesTheRowOut) {
  std::vector<StoredCardRow> rows = {{1, "外貌", "A", std::nullopt, std::nullopt},
                                     {2, "外貌", "B", std::nullopt, std::nullopt},
                                     {3, "外貌", "B", 5, std::nullopt},
                                     {4, "关系", "友", std::nullopt, 9}};
  // Row 1 comes first and has the right name and place, yet row 2 is taken because its text is
  // equal. The second call finds no undated B left and falls back to row 1. The third finds
  // nothing, since row 3 starts at chapter 5.
  EXPECT_EQ(take_matching_row(rows, "外貌", "B", std::nullopt, std::nullopt), 2);
  EXPECT_EQ(take_matching_row(rows, "外貌", "B", std::nullopt, std::nullopt), 1);
  EXPECT_EQ(take_matching_row(rows, "外貌", "B", std::nullopt, std::nullopt), std::nullopt);
  // Name and both chapters must match exactly, and only the text may differ. Row 4 ends at chapter
  // 9, so asking with no end or with 8 finds nothing, and asking with 9 takes it.
  EXPECT_EQ(take_matching_row(rows, "关系", "x", std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(take_matching_row(rows, "关系", "x", std::nullopt, 8), std::nullopt);
  EXPECT_EQ(take_matching_row(rows, "关系", "x", std::nullopt, 9), 4);
  // Taken rows leave the vector, so one stored row can never be matched to two incoming ones. What
  // remains after matching is what the input no longer contains.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 3);
}

// Adds cards and trash entries for the row helper tests, and serves as the base of the write tests
// further down.
class CardRowsBook : public testing::FixtureBook {
 protected:
  // Inserts the bare row without the steps of a full creation. On failure it reports and returns
  // 0.
  std::int64_t add_card(std::string_view type, std::string_view name) {
    auto id = insert_entity_row(conn, type, name);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  void trash(std::int64_t card, std::string_view name, std::string_view records) {
    // `restored` is not set here, so the entry counts as still in the trash until a test sets it
    // to 1.
    exec_ok(conn, "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES (" +
                      std::to_string(card) + ",'" + std::string(name) + "','" +
                      std::string(records) + "','[]')");
  }
};

TEST_F(CardRowsBook, SortNumbersCountLiveTrashRecords) {
  std::int64_t card = add_card("person", "林远");
  auto first = next_field_sort(conn, card);
  ASSERT_TRUE(first.has_value());
  // A card without rows or trash starts numbering at 0.
  EXPECT_EQ(*first, 0);
  exec_ok(conn, "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (" +
                    std::to_string(card) + ",'身份','剑客',3)");
  trash(card, "旧名", R"([{"sort":7,"from":null},{"sort":2,"from":4}])");
  trash(card, "已回", R"([{"sort":40}])");
  exec_ok(conn, "UPDATE card_field_trash SET restored=1 WHERE name='已回'");
  // The highest live number is the trashed 7, above the stored field's 3, so the next is 8. The
  // restored entry with 40 no longer counts. Including the trash keeps a new row from taking the
  // number of one that may still come back.
  EXPECT_EQ(next_field_sort(conn, card).value_or(-1), 8);

  trash(card, "老称", R"([{"sort":1,"legacy_name":1,"source_ordinal":2}])");
  auto removed = load_removed_fields(conn, card);
  // Two entries are expected out of three, as the restored one is left out. 旧名 has two records but
  // only one with a starting chapter, so it reports one dated record. 老称 reports one as well, with
  // the legacy flag, although its record names no chapter.
  ASSERT_TRUE(removed.has_value());
  ASSERT_EQ(removed->size(), 2u);
  EXPECT_EQ(removed->at(0).name, "老称");
  EXPECT_EQ(removed->at(0).dated_records, 1);
  EXPECT_TRUE(removed->at(0).legacy_name);
  EXPECT_EQ(removed->at(1).name, "旧名");
  EXPECT_EQ(removed->at(1).dated_records, 1);
  EXPECT_FALSE(removed->at(1).legacy_name);

  exec_ok(conn, "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (" +
                    std::to_string(card) + ",'外貌','高',1)");
  // 外貌 was inserted last but has the lower sort number, 1 against 3, so it comes first. For a
  // field row `text` holds the value.
  auto rows = load_card_rows(conn, card, false);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->at(0).name, "外貌");
  EXPECT_EQ(rows->at(1).text, "剑客");
}

TEST_F(CardRowsBook, AddedFieldRowsAreRefusedByNameAndPlace) {
  std::int64_t card = add_card("person", "林远");
  trash(card, "旧名", "[]");
  // These rows are handed to the check as the stored state and are not in the table. Two of them
  // share a name and a place, which is allowed because they are already there.
  const std::vector<EntityField> stored = {{"外貌", "高", std::nullopt, std::nullopt},
                                           {"外貌", "瘦", std::nullopt, std::nullopt}};
  auto f = [](std::string key, std::optional<std::int64_t> from = std::nullopt) {
    return EntityField{std::move(key), "v", from, std::nullopt};
  };
  // Names are compared after trimming, and a place means the name together with its chapters.
  // Three 外貌 rows against two stored ones leave one added row, which is refused as a repeat, while
  // the same name from chapter 7 is a place of its own.
  struct Case {
    const char* what;
    std::vector<EntityField> incoming;
    std::optional<std::string_view> refusal;
  } cases[] = {
      {"stored rows back", {f("外貌"), f(" 外貌 ")}, std::nullopt},
      {"third row of a stored name", {f("外貌"), f("外貌"), f("外貌")}, kFieldRowRepeatedText},
      {"same name at another chapter", {f("外貌"), f("外貌", 7)}, std::nullopt},
      {"two new rows of one place", {f("身份"), f("身份 ")}, kFieldRowRepeatedText},
      {"two blank rows", {f(""), f("")}, std::nullopt},
      {"link field of the type", {f("势力")}, kFieldNameTakenText},
      {"trashed name", {f(" 旧名")}, kFieldNameTakenText},
  };
  for (const auto& c : cases) {
    auto r = check_added_field_rows(conn, card, "person", stored, c.incoming);
    if (c.refusal) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().data(), *c.refusal) << c.what;
    } else {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().data();
    }
  }
  // A place's catalogue has no "势力" link field; a blank row meets the
  // entry of an empty name.
  EXPECT_TRUE(check_added_field_rows(conn, card, "other", {}, {f("势力")}).has_value());
  // This entry has to come after the loop. Put in earlier, it would make the case of the two blank
  // rows fail, since a blank name would then meet a trashed one.
  trash(card, "", "[]");
  auto blank = check_added_field_rows(conn, card, "other", {}, {EntityField{" ", "", {}, {}}});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().data(), kFieldNameTakenText);
}

// ---------------------------------------------------------------------------
// The write transaction.

// The reading companion's save: its whole card checked, as `expected` does.
const CardWriteGuards kChecked{false, std::nullopt, true};

// Fixture for whole saves: two persons, a place and three chapters. Most tests read a card into an
// input, change it, save it and look at the rows, so they cover the reader, the JSON and the write
// together.
class CardWrite : public CardRowsBook {
 protected:
  void SetUp() override {
    // The creation order matters. The three cards get the ids 1, 2 and 3, and some tests write
    // those numbers straight into their SQL after asserting them.
    lin = add_card("person", "林远");
    su = add_card("person", "苏晚");
    city = add_card("place", "京城");
    // The chapters are created in reading order, c1 before c2 before c3. The refusal of a span
    // from c2 to c1 depends on that.
    for (auto* c : {&c1, &c2, &c3}) {
      auto made = chapters::insert_chapter(conn, 1, std::nullopt);
      ASSERT_TRUE(made.has_value());
      *c = made->id;
    }
  }
  EntityCard card(std::int64_t id) {
    auto c = load_entity_card(conn, id, true);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().debug());
    return c.value_or(EntityCard{});
  }
  // The card as the reading companion sends it back: its own card JSON.
  EntityInput as_input(std::int64_t id) {
    // The card's JSON has no `seenLinks`, so the input comes back with them unset. A test that
    // wants the seen-links behaviour must fill them in itself.
    auto in = parse_entity_input(json::Json(serialize_entity_card(card(id))));
    EXPECT_TRUE(in.has_value()) << (in ? "" : in.error());
    return in.value_or(EntityInput{});
  }
  // The default guards check the whole card. Passing `{}` turns every guard off, which the tests
  // of seen links do, as the seen links then decide what may be removed.
  std::expected<EntityCard, AppError> save(std::int64_t id, const EntityInput& in,
                                           CardWriteGuards guards = kChecked) {
    return write_entity_card(conn, id, in, guards, &chapters::check_chapter_span);
  }
  void save_ok(std::int64_t id, const EntityInput& in, CardWriteGuards guards = kChecked) {
    auto r = save(id, in, guards);
    // A fatal assertion leaves only this helper. The calling test goes on, so a failed save may be
    // followed by further failures that merely result from it.
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  }
  // Every row of every table, so a refused save can be shown to change nothing.
  std::vector<std::string> all_rows() { return testing::dump_tables(conn); }
  void expect_refused(std::int64_t id, const EntityInput& in, std::string_view text,
                      CardWriteGuards guards = kChecked) {
    // The dump covers all tables and is taken right before the save, so rows a refused save wrote
    // and did not roll back are found wherever they are.
    auto before = all_rows();
    auto r = save(id, in, guards);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().data(), text);
    EXPECT_EQ(all_rows(), before);
  }
  std::string fields_of(std::int64_t id) {
    // One line per row, ordered by sort and then id and joined with semicolons. The id is included
    // so that a test can tell an updated row from one deleted and inserted again.
    return testing::joined(rows_of(conn,
                                   "SELECT id,key,value,sort,from_chapter,timeline_note "
                                   "FROM entity_fields WHERE entity_id=" +
                                       std::to_string(id) + " ORDER BY sort,id"),
                           ";");
  }
  std::string links_of(std::int64_t id) {
    return testing::joined(
        rows_of(conn,
                "SELECT id,field,target_id,label,sort,from_chapter,moved_unimplemented,affinity,"
                "relation_basis FROM entity_links WHERE entity_id=" +
                    std::to_string(id) + " ORDER BY id"),
        ";");
  }
  // The optional columns and values are appended as they are, so both strings must start with a
  // comma and name the same number of items, such as `,from_chapter` with a comma and the chapter
  // id.
  std::int64_t link(std::int64_t from, std::string_view field, std::int64_t to,
                    std::string_view label, std::int64_t sort, std::string_view extra_cols = "",
                    std::string_view extra_vals = "") {
    exec_ok(conn, "INSERT INTO entity_links(entity_id,field,target_id,label,sort" +
                      std::string(extra_cols) + ") VALUES (" + std::to_string(from) + ",'" +
                      std::string(field) + "'," + std::to_string(to) + ",'" + std::string(label) +
                      "'," + std::to_string(sort) + std::string(extra_vals) + ")");
    // Has to be read straight after the insert, before another insert on this connection changes
    // it.
    return conn.last_insert_rowid();
  }
  std::int64_t lin = 0, su = 0, city = 0, c1 = 0, c2 = 0, c3 = 0;
};

TEST_F(CardWrite, DerivesNameAliasesExclusionsAndNotes) {
  auto in = as_input(city);
  in.name = " \u3000 ";
  // Aliases are trimmed and lose blanks, repeats, the single character 城 and 未命名, which is what
  // the card itself is called after this save. Exclusions follow the same steps but keep 城, so
  // three remain instead of two.
  in.aliases = {"帝都", " 帝都 ", "城", "", "未命名", "旧京"};
  in.excludes = in.aliases;
  // Only the end of the notes is trimmed. The leading line break is the author's and stays.
  in.notes = "\n街巷  \n ";
  save_ok(city, in);
  auto c = card(city);
  EXPECT_EQ(c.name, "未命名");
  EXPECT_EQ(c.aliases, (std::vector<std::string>{"帝都", "旧京"}));
  EXPECT_EQ(c.excludes, (std::vector<std::string>{"帝都", "城", "旧京"}));
  EXPECT_EQ(c.notes, "\n街巷");
}

TEST_F(CardWrite, RebuildsMentionsOnlyWhenNamesChange) {
  // The text holds the name 京城 once and the alias 帝都 once, which makes two mentions. The other
  // alias, 旧京, does not occur.
  exec_ok(conn, "UPDATE chapters SET content='京城有帝都之称' WHERE id=" + std::to_string(c1));
  auto in = as_input(city);
  in.aliases = {"帝都", "旧京"};
  save_ok(city, in);
  auto count = [&] { return int_of(conn, "SELECT count(*) FROM mentions WHERE entity_id=3"); };
  ASSERT_EQ(city, 3);
  EXPECT_EQ(count(), 2);
  // A stray row shows whether the index was rebuilt.
  exec_ok(conn, "DELETE FROM mentions");
  in.notes = "只改笔记";
  // The mentions were emptied by hand, so a count of 0 after this save proves that the index was
  // not touched. The later count of 2 proves a full rebuild, even though only the order of the
  // aliases changed.
  save_ok(city, in);
  EXPECT_EQ(count(), 0);
  in.aliases = {"旧京", "帝都"};  // only the order
  save_ok(city, in);
  EXPECT_EQ(count(), 2);
}

TEST_F(CardWrite, FieldRowsKeepTheirRowsAndNumberNewOnes) {
  const std::string id = std::to_string(lin);
  exec_ok(conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,sort,timeline_note) VALUES "
          "(50," +
              id + ",'外貌','A',0,'记'),(51," + id +
              ",'外貌','B',1,NULL),"
              "(52," +
              id + ",'年龄','十七',2,NULL)");
  exec_ok(conn,
          "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) "
          "VALUES (52,1,'close')");
  trash(lin, "旧名", R"([{"sort":7}])");
  auto in = as_input(lin);
  // Both rows have the same name and place, so only their texts can tell them apart. Matching by
  // text keeps id 50 with A and its note. Matching by position would have moved the note to the
  // other value.
  std::swap(in.fields[0], in.fields[1]);  // B, A: each keeps its own row
  save_ok(lin, in);
  EXPECT_EQ(fields_of(lin), "50|外貌|A|0|NULL|记;51|外貌|B|1|NULL|NULL;52|年龄|十七|2|NULL|NULL");

  // 年龄 is left out and two fields are new, one with spaces around its name and value. The new rows
  // get 8 and 9, counting on from the trashed 7 and not from the highest stored number, 2.
  in.fields = {{"外貌", "A", {}, {}},
               {"外貌", "B", {}, {}},
               {" 身份 ", " 剑客 ", {}, {}},
               {"性格", "冷", {}, {}}};
  save_ok(lin, in);
  auto rows = rows_of(
      conn, "SELECT key,value,sort FROM entity_fields WHERE entity_id=" + id + " ORDER BY sort,id");
  EXPECT_EQ(testing::joined(rows, ";"), "外貌|A|0;外貌|B|1;身份|剑客|8;性格|冷|9");
  // The dropped row is deleted outright, its affinities with it; no trash entry.
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM relation_note_affinities"), 0);
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM card_field_trash"), 1);
}

TEST_F(CardWrite, RoleRowFollowsTheDraftAndIsKeptForAPerson) {
  auto in = as_input(lin);
  // The role has a name but only a blank value. A plain save stores nothing for it, while the save
  // with the first guard set keeps the row although its value is empty.
  in.fields = {{"角色定位", " ", {}, {}}};
  save_ok(lin, in);
  EXPECT_EQ(fields_of(lin), "");
  save_ok(lin, in, CardWriteGuards{true, std::nullopt, true});
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_fields WHERE key='角色定位'"), 1);
  // The role is missing from this input and the guard is off, yet its row survives with an empty
  // value and moves behind the others, to sort 3. An omitted field is normally deleted, as 年龄 is
  // in the test above.
  in.fields = {{"身份", "a", {}, {}}, {"", "", {}, {}}, {"外貌", "b", {}, {}}};
  save_ok(lin, in);
  auto role = rows_of(conn, "SELECT value,sort FROM entity_fields WHERE key='角色定位'");
  EXPECT_EQ(testing::joined(role, ";"), "|3");
}

TEST_F(CardWrite, ExpectedFieldsGuardTheStoredRows) {
  auto in = as_input(lin);
  in.fields = {{"身份", "剑客", c1, {}}, {"外貌", "高", {}, {}}};
  save_ok(lin, in);
  // What was just saved serves as the expected state. The comparison is exact: another order, one
  // extra space in a value or an empty list each count as a change made elsewhere.
  std::vector<EntityField> stored = in.fields;
  in.notes = "改了";
  auto reordered = stored;
  std::swap(reordered[0], reordered[1]);
  auto spaced = stored;
  spaced[1].value += " ";
  for (const auto& expected : {reordered, spaced, std::vector<EntityField>{}})
    expect_refused(lin, in, kFieldsChangedText, CardWriteGuards{false, expected, false});
  save_ok(lin, in, CardWriteGuards{false, stored, false});
  EXPECT_EQ(card(lin).notes, "改了");
  // An empty expected list is still a check and not the lack of one. It passes here because the
  // place has no field rows.
  save_ok(city, as_input(city), CardWriteGuards{false, std::vector<EntityField>{}, false});
}

TEST_F(CardWrite, RefusalsLeaveEveryRowAsItWas) {
  auto in = as_input(lin);
  // Name and aliases change along with the faulty part, so the comparison of all tables would also
  // catch a save that wrote these and then stopped at the later refusal.
  in.name = "林远之";
  in.aliases = {"阿远"};
  in.fields = {{"身份", "剑客", c2, c1}};
  expect_refused(lin, in, "结束章不能早于开始章");
  in.fields = {{"势力", "青山", {}, {}}};
  expect_refused(lin, in, kFieldNameTakenText);
  in.fields = {};
  in.biography = Biography{};
  // The label has 49 characters, one over the limit. Fields are emptied first so that the label is
  // the only reason left to refuse.
  in.links = {{std::nullopt, false, "关系", su, std::string(49, 'x'), {}, {}, {}}};
  expect_refused(lin, in, kRelationLabelText);
  // A deleted card is refused before its content matters. The error kind is compared here because
  // this refusal is told apart by kind and not by its text.
  exec_ok(conn, "UPDATE entities SET deleted_at='x' WHERE id=" + std::to_string(lin));
  in.links = {};
  auto r = save(lin, in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::EntityNotFound);
}

TEST_F(CardWrite, BiographyIsStoredWholeAndOnlyForPeople) {
  auto in = as_input(lin);
  in.biography = Biography{};
  in.biography->texts[1] = "游侠";
  save_ok(lin, in);
  // All sixteen texts are written, empty ones included, while `extra` is left out when it has no
  // entries.
  const std::string stored =
      text_of(conn, "SELECT biography_json FROM entities WHERE id=" + std::to_string(lin));
  EXPECT_EQ(stored,
            R"({"fullName":"","identity":"游侠","personality":"","appearance":"",)"
            R"("relationships":"","mannerism":"","belief":"","desire":"","fear":"","flaw":"",)"
            R"("secret":"","contrast":"","goal":"","motivation":"","resources":"","arc":""})");
  // An input without a biography means no change, not removal, so the stored text stays exactly as
  // it was.
  in.biography.reset();
  save_ok(lin, in);
  EXPECT_EQ(text_of(conn, "SELECT biography_json FROM entities WHERE id=" + std::to_string(lin)),
            stored);
  // For a place the biography is dropped without an error: the save succeeds and the column stays
  // NULL.
  auto place = as_input(city);
  place.biography = Biography{};
  save_ok(city, place);
  EXPECT_EQ(testing::optional_int_of(conn, "SELECT length(biography_json) FROM entities WHERE id=" +
                                               std::to_string(city)),
            std::nullopt);
  in.biography = Biography{};
  // A lone 0xFF byte cannot occur in UTF-8, so the text cannot be written as JSON. The save is
  // refused as a whole, with the biography stored earlier still in place.
  in.biography->texts[8] = "\xff";  // not UTF-8
  expect_refused(lin, in, "无法保存人物小传");
}

TEST_F(CardWrite, RenamingAPersonPinsTheRelationPeopleOfTheOldName) {
  // In the first plan 林远 is known by name alone and 苏晚 already by id. The second plan has 苏晚 by
  // name alone, next to someone without a card.
  exec_ok(conn, R"(INSERT INTO relation_plans(actors,label) VALUES )"
                R"(('[{"name":"林远"},{"name":"苏晚","entityId":2}]','盟友'),)"
                R"(('[{"name":"路人"},{"name":"苏晚"}]','陌生'))");
  ASSERT_EQ(su, 2);
  auto in = as_input(lin);
  in.name = "林远舟";
  save_ok(lin, in);
  auto plans = rows_of(conn,
                       "SELECT json_extract(actors,'$[0].entityId'),"
                       "json_extract(actors,'$[1].entityId') FROM relation_plans ORDER BY id");
  // Only the person whose name changes is pinned: 林远 gets his id before the old name stops leading
  // to him. 苏晚 keeps her name, so her entry in the second plan stays without an id.
  EXPECT_EQ(testing::joined(plans, ";"), std::to_string(lin) + "|2;NULL|NULL");
}

TEST_F(CardWrite, LinksTheTypeMayNotHoldAndRepeatsAreDropped) {
  auto deleted = add_card("person", "故人");
  exec_ok(conn, "UPDATE entities SET deleted_at='x' WHERE id=" + std::to_string(deleted));
  auto in = as_input(lin);
  auto l = [](std::string field, std::int64_t target, std::optional<std::int64_t> from = {}) {
    return EntityLink{std::nullopt, false, std::move(field), target, "", {}, from, {}};
  };
  // Four of the seven links go: a deleted target, the card itself, a place under 势力, and the
  // second 关系 to 苏晚, which equals the first once trimmed. A different starting chapter makes a
  // link distinct. The kept ones are numbered 0, 1, 2, without gaps for the dropped ones.
  in.links = {l("关系", deleted), l("关系", lin),    l("势力", city),      l("关系", su),
              l(" 关系", su),     l("关系", su, c1), l("角色关系", su, c2)};
  save_ok(lin, in);
  EXPECT_EQ(testing::joined(rows_of(conn,
                                    "SELECT field,target_id,sort,from_chapter FROM "
                                    "entity_links ORDER BY sort"),
                            ";"),
            "关系|2|0|NULL;关系|2|1|" + std::to_string(c1) + ";角色关系|2|2|" + std::to_string(c2));
}

TEST_F(CardWrite, SeenLinksKeepUntouchedRowsAndCatchRemovalsElsewhere) {
  // `gone` is not the newest row, so no new link can take its id again.
  auto gone = link(lin, "关系", su, "旧友", 6, ",from_chapter", "," + std::to_string(c1));
  auto kept = link(lin, "关系", su, "师妹", 5, ",relation_basis,affinity", ",'stated','close'");
  // The lower sort number puts `kept` at index 0 and `gone` at index 1, and the rest of this test
  // addresses them that way. The deletion comes after this read, as if made in another window.
  auto base = as_input(lin);
  ASSERT_EQ(base.links.size(), 2u);
  base.seen_links = base.links;
  exec_ok(conn, "DELETE FROM entity_links WHERE id=" + std::to_string(gone));

  // Unchanged: no write at all (the old sort stays), the removed one stays removed.
  auto in = base;
  in.links.push_back({std::nullopt, false, "关系", su, "新", {}, c3, {}});
  save_ok(lin, in, {});
  EXPECT_EQ(text_of(conn, "SELECT sort||relation_basis FROM entity_links WHERE id=" +
                              std::to_string(kept)),
            "5stated");
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_links WHERE id=" + std::to_string(gone)), 0);
  // The new link is third in the sent list and gets sort 2, although the one before it no longer
  // has a row.
  EXPECT_EQ(int_of(conn, "SELECT sort FROM entity_links WHERE label='新'"), 2);

  in = base;
  // An unchanged link to a removed row is passed over, but an edited one cannot be: its change
  // would be lost and re-creating the row would undo the removal. The save is refused so that the
  // author can decide.
  in.links[1].label = "故交";
  expect_refused(lin, in, kLinkRemovedElsewhereText, {});
  in.links[1].label = "旧友";
  // The same target under another field: a new link.
  in.links[1].field = "角色关系";
  save_ok(lin, in, {});
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_links WHERE field='角色关系'"), 1);

  // A label change clears the basis and keeps the affinity.
  in = base;
  // The basis was recorded for the old label and no longer holds for a new one, whereas the
  // affinity describes the pair and stays. The stored text therefore turns from a stated 师妹 into
  // 师姐 with no basis and `close`.
  in.links[0].label = "师姐";
  save_ok(lin, in, {});
  EXPECT_EQ(text_of(conn,
                    "SELECT label||coalesce(relation_basis,'-')||affinity FROM entity_links "
                    "WHERE id=" +
                        std::to_string(kept)),
            "师姐-close");
}

TEST_F(CardWrite, OnlyRowsTheCallerKnewAreRemoved) {
  auto a = link(lin, "关系", su, "甲", 0);
  auto b = link(lin, "关系", su, "乙", 1);
  auto in = as_input(lin);
  // This row is inserted after the input was read, so the caller cannot know of it. It must
  // survive every save below except the last, which checks the card.
  auto added = link(lin, "关系", su, "后加", 2);  // after the caller's read
  auto count = [&] { return int_of(conn, "SELECT count(*) FROM entity_links"); };

  // Seen links naming only `a`: `b` and `added` stay although the input lacks them.
  auto partial = in;
  partial.seen_links = std::vector<EntityLink>{in.links[0]};
  partial.links = {};
  save_ok(lin, partial, {});
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_links WHERE id=" + std::to_string(a)), 0);
  // Seen links without ids: nothing is removed.
  partial.seen_links = std::vector<EntityLink>{{std::nullopt, false, "关系", su, "", {}, {}, {}}};
  save_ok(lin, partial, {});
  EXPECT_EQ(count(), 2);

  // No seen links and no card check (the exclusion shortcut re-sending what
  // it read): the links it sent count as seen, so a row removed since (`a`)
  // is not re-created, a label changed since is not put back, a row added
  // since stays, and only its link without an id is new.
  exec_ok(conn, "UPDATE entity_links SET label='乙改' WHERE id=" + std::to_string(b));
  auto mei = add_card("person", "梅");
  auto shortcut = in;
  shortcut.excludes = {"林远说"};
  shortcut.links.push_back({std::nullopt, false, "关系", mei, "邻居", {}, {}, {}});
  save_ok(lin, shortcut, {});
  EXPECT_EQ(testing::joined(rows_of(conn, "SELECT id,label FROM entity_links ORDER BY id"), ";"),
            std::to_string(b) + "|乙改;" + std::to_string(added) + "|后加;" +
                std::to_string(added + 1) + "|邻居");
  EXPECT_EQ(card(lin).excludes, std::vector<std::string>{"林远说"});

  // With the card checked, every unsent row goes but a relation its field no
  // longer accepts.
  exec_ok(conn, "UPDATE entities SET type='place' WHERE id=" + std::to_string(mei));
  auto full = as_input(lin);
  full.links = {};
  save_ok(lin, full, kChecked);
  EXPECT_EQ(testing::joined(rows_of(conn, "SELECT target_id FROM entity_links"), ";"),
            std::to_string(mei));
}

TEST_F(CardWrite, RelationLabelsAreLimitedUnlessAlreadyStored) {
  std::string label;
  // Each 字 takes three bytes in UTF-8, so `substr(3)` below removes exactly one character. The
  // accepted 48 characters are 144 bytes long, which shows that the limit counts characters.
  for (int i = 0; i < 49; ++i) label += "字";
  auto in = as_input(lin);
  in.links = {{std::nullopt, false, "关系", su, label, {}, {}, {}}};
  expect_refused(lin, in, kRelationLabelText);
  in.links[0].label = label.substr(3);  // 48 characters
  save_ok(lin, in);
  // Written past the store, to get a label over the limit into the book. Such a link can still be
  // edited as long as its label stays the same.
  exec_ok(conn, "UPDATE entity_links SET label='" + label + "'");
  in = as_input(lin);
  in.links[0].until_chapter = c2;  // a change, with the stored label kept
  save_ok(lin, in);
  in.links[0].label = "";
  save_ok(lin, in);
  // Links of other fields have no limit.
  auto sword = add_card("item", "剑");
  auto item = as_input(sword);
  // The label has 98 characters and is accepted, since the limit applies to relations and 所有者 is
  // an ordinary link field.
  item.links = {{std::nullopt, false, "所有者", lin, label + label, {}, {}, {}}};
  save_ok(sword, item);
}

TEST_F(CardWrite, MovingASeenRelationAlignsThePairAtItsNewChapter) {
  auto mine = link(lin, "关系", su, "师妹", 0, ",from_chapter,moved_unimplemented",
                   "," + std::to_string(c1) + ",1");
  // The link in the other direction already sits at c2 with its own affinity and replaced chapter.
  // These are the values that the moved link is expected to take over.
  link(su, "关系", lin, "师兄", 0, ",from_chapter,affinity,replaces_chapter",
       "," + std::to_string(c2) + ",'hostile'," + std::to_string(c1));
  auto in = as_input(lin);
  in.seen_links = in.links;
  // The move to c2 brings both sides of the pair to the same chapter. The row then reads 0 for the
  // mark, `hostile` for the affinity and c1 for the replaced chapter.
  in.links[0].from_chapter = c2;
  save_ok(lin, in, {});
  EXPECT_EQ(text_of(conn,
                    "SELECT moved_unimplemented||affinity||replaces_chapter FROM "
                    "entity_links WHERE id=" +
                        std::to_string(mine)),
            "0hostile" + std::to_string(c1));

  // A label change keeps the mark; the author clearing it clears it.
  auto moved = [&] {
    return int_of(conn,
                  "SELECT moved_unimplemented FROM entity_links WHERE id=" + std::to_string(mine));
  };
  exec_ok(conn, "UPDATE entity_links SET moved_unimplemented=1 WHERE id=" + std::to_string(mine));
  in = as_input(lin);
  in.seen_links = in.links;
  // Only the label differs here, so the mark that was just set by hand stays. It goes away with a
  // move, as above, or when the input clears it, as below.
  in.links[0].label = "师姐";
  save_ok(lin, in, {});
  EXPECT_EQ(moved(), 1);
  in = as_input(lin);
  in.seen_links = in.links;
  in.links[0].moved = false;
  save_ok(lin, in, {});
  EXPECT_EQ(moved(), 0);

  // The same move without seen links updates the row but copies nothing.
  exec_ok(conn, "UPDATE entity_links SET from_chapter=" + std::to_string(c1) +
                    ",affinity=NULL,replaces_chapter=NULL WHERE id=" + std::to_string(mine));
  in = as_input(lin);
  // The row is put back to c1 without affinity first, so anything copied from the other side would
  // show. The chapter changes to c2 and the affinity stays empty, because the pair is aligned only
  // for a link the caller had listed as seen.
  in.links[0].from_chapter = c2;
  save_ok(lin, in, kChecked);
  EXPECT_EQ(text_of(conn,
                    "SELECT from_chapter||'/'||coalesce(affinity,'-') FROM entity_links "
                    "WHERE id=" +
                        std::to_string(mine)),
            std::to_string(c2) + "/-");
}

}  // namespace
}  // namespace quillstead::lore::card_write_test
