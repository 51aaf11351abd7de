/*
 * Checks that a person's biography and the layout of its items survive the trip between JSON text,
 * memory and the book file. The first tests fix the exact written form and which inputs are read
 * or refused, with no database involved. The fixture tests then store texts in real book files and
 * check how cards are loaded, skipped or rejected. The last one follows a companion book to the
 * layout of the book its catalogue table points to.
 */
#include "lore/biography.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"
#include "lore/biography_layout.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore {
namespace biography_test {
namespace {

// The sixteen keys stand in the order of the texts array, from fullName at 0 to arc at 15. All are
// written even when empty, whereas an empty extra map is left out.
constexpr std::string_view kEmptyWritten =
    R"({"fullName":"","identity":"","personality":"","appearance":"","relationships":"",)"
    R"("mannerism":"","belief":"","desire":"","fear":"","flaw":"","secret":"","contrast":"",)"
    R"("goal":"","motivation":"","resources":"","arc":""})";

std::string written(const Biography& b) { return json::compact_text(serialize_biography(b)); }

TEST(BiographyText, GoldenBytes) {
  EXPECT_EQ(written({}), kEmptyWritten);
  Biography b;
  b.texts[0] = "林照";
  b.texts[15] = "由怯到勇";
  b.extra = {{"custom:b", "二"}, {"custom:a", "一"}};
  std::string want(kEmptyWritten);
  // 13 is the length of the searched text. The 9 bytes replaced next include the closing brace, so
  // that extra can be added before it.
  want.replace(want.find(R"("fullName":"")"), 13, R"("fullName":"林照")");
  want.replace(want.find(R"("arc":""})"), 9,
               R"("arc":"由怯到勇","extra":{"custom:a":"一","custom:b":"二"}})");
  EXPECT_EQ(written(b), want);
  // Keys given in descending order come back ascending.
  auto read = deserialize_biography(std::string_view(R"({"extra":{"z":"1","a":"2"}})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(json::compact_text(serialize_biography(*read)["extra"]), R"({"a":"2","z":"1"})");
}

// An array is read by position, so its second element fills identity, and missing elements stay
// empty. Unknown keys are ignored. A repeated built-in key is refused, while a repeated key inside
// extra keeps the last value. Null is not accepted as an empty text.
TEST(BiographyText, ReadsAndRefusals) {
  Biography filled;
  filled.texts[1] = "书生";
  Biography last_extra;
  last_extra.extra = {{"k", "后"}};
  const struct {
    std::string_view text;
    std::optional<Biography> want;  // none: refused
  } cases[] = {
      {"{}", Biography{}},
      {" [] ", Biography{}},
      {R"({"identity":"书生"})", filled},
      {R"(["","书生"])", filled},
      {R"({"nickname":"阿照"})", Biography{}},
      {R"({"extra":{"k":"前","k":"后"}})", last_extra},
      {R"({"fullName":null})", std::nullopt},
      {R"({"identity":"a","identity":"b"})", std::nullopt},
      {R"({"identity":1})", std::nullopt},
      {R"({"extra":{"k":1}})", std::nullopt},
      {R"({} x)", std::nullopt},
      {R"("书生")", std::nullopt},
      {"null", std::nullopt},
      {"3", std::nullopt},
      {R"(["","","","","","","","","","","","","","","","",{},""])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = deserialize_biography(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  EXPECT_EQ(deserialize_biography(std::string_view("3")).error(),
            "invalid type: integer `3`, expected struct Biography");
}

// An extra entry named fullName stays in the map but is never returned, because the built-in name
// wins. The id 16 for extra is one past the last text index, so it must not be used to index
// texts.
TEST(BiographyField, BuiltInKeysNeverLookIntoExtra) {
  Biography b;
  b.texts[0] = "林照";
  b.extra = {{"fullName", "别名"}, {"custom:x", "执念"}};
  EXPECT_EQ(biography_field(b, "fullName"), "林照");
  EXPECT_EQ(biography_field(b, "custom:x"), "执念");
  EXPECT_EQ(biography_field(b, "custom:none"), "");
  EXPECT_EQ(biography_field_id("fullName"), 0u);
  EXPECT_EQ(biography_field_id("arc"), 15u);
  EXPECT_EQ(biography_field_id("extra"), 16u);
  EXPECT_EQ(biography_field_id("custom:x"), std::nullopt);
  // Asking for a writable field creates the missing entry, so the key remains even though an empty
  // text was assigned.
  biography_field_mut(b, "custom:new") = "";
  EXPECT_TRUE(b.extra.contains("custom:new"));
  biography_field_mut(b, "fear") = "黑";
  EXPECT_EQ(b.texts[8], "黑");
}

TEST(FillBiographyGaps, ShownBlankItemsTakeTheSourceText) {
  Biography source;
  source.texts[10] = "身世";    // secret
  source.texts[8] = "  怕黑 ";  // fear
  source.texts[13] = "复仇";    // motivation
  source.texts[1] = "剑客";     // identity
  source.extra = {{"custom:m", "旧仇"}};
  Biography target;
  // A single space counts as blank, so this text is replaced as if it were empty.
  target.texts[8] = " ";
  target.texts[1] = "书生";
  BiographyLayout layout{{"secret"}, {{"custom:m", BiographySection::Action, "动机"}}};
  fill_biography_gaps(target, source, layout);
  EXPECT_EQ(target.texts[10], "");        // hidden
  EXPECT_EQ(target.texts[8], "  怕黑 ");  // as it stands, untrimmed
  EXPECT_EQ(target.texts[1], "书生");     // not blank: kept
  EXPECT_EQ(target.texts[13], "");        // the custom 动机 stands in for it
  EXPECT_EQ(target.extra.at("custom:m"), "旧仇");
}

// Folds a refusal into an empty optional so that one table can hold readable and refused texts;
// the error messages are checked separately.
std::optional<BiographyLayout> layout_of(std::string_view text) {
  auto got = deserialize_biography_layout(text);
  if (!got) return std::nullopt;
  return *got;
}

TEST(BiographyLayoutText, ReadsAndRefusals) {
  using S = BiographySection;
  const BiographyLayout empty;
  // A layout and its items may be objects or arrays read by position, even mixed in one list. A
  // section is a plain name or an object with that name and null; any other value in it, or an
  // empty object, is refused. Repeated entries are kept as given, but a repeated hidden member is
  // an error. An item needs all three parts.
  const struct {
    std::string_view text;
    std::optional<BiographyLayout> want;
  } cases[] = {
      {"{}", empty},
      {"[]", empty},
      {R"({"hidden":["appearance"]})", BiographyLayout{{"appearance"}, {}}},
      {R"({"custom":[{"key":"custom:a","section":"internal","label":"执念","x":1}]})",
       BiographyLayout{{}, {{"custom:a", S::Internal, "执念"}}}},
      {R"([["a","a"],[["k",{"change":null},"l"],{"label":"m","section":"action","key":"j"}]])",
       BiographyLayout{{"a", "a"}, {{"k", S::Change, "l"}, {"j", S::Action, "m"}}}},
      {R"({"custom":[["k","external","l"],["k","external","l"]]})",
       BiographyLayout{{}, {{"k", S::External, "l"}, {"k", S::External, "l"}}}},
      {R"({"hidden":null})", std::nullopt},
      {R"({"hidden":[3]})", std::nullopt},
      {R"({"hidden":3})", std::nullopt},
      {R"({"hidden":[],"hidden":[]})", std::nullopt},
      {R"([[],[],[]])", std::nullopt},
      {R"({"custom":[["k","external"]]})", std::nullopt},
      {R"({"custom":[{"key":"k","section":{"change":1},"label":"l"}]})", std::nullopt},
      {R"({"custom":[{"key":"k","section":{},"label":"l"}]})", std::nullopt},
      {R"("{}")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(layout_of(c.text), c.want) << c.text;

  EXPECT_EQ(
      deserialize_biography_layout(R"({"custom":[{"key":"k","section":"internal"}]})").error(),
      "missing field `label`");
  // Section names are case sensitive, so the capital letter makes this an unknown name.
  EXPECT_EQ(deserialize_biography_layout(R"({"custom":[{"key":"k","section":"External",)"
                                         R"("label":"l"}]})")
                .error(),
            "unknown variant `External`, expected one of `external`, `internal`, `action`, "
            "`change`");
}

// Input order and the object form of a section are not kept: hidden comes before custom, an item
// is written as key, section, label, and the section as a plain string. Empty lists are still
// written.
TEST(BiographyLayoutText, WrittenInOneFormWhateverTheInputOrder) {
  EXPECT_EQ(json::compact_text(write_biography_layout({})), R"({"hidden":[],"custom":[]})");
  auto read = deserialize_biography_layout(
      R"({"custom":[{"label":"执念","section":{"internal":null},"key":"custom:a"}],"hidden":["identity"]})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(
      json::compact_text(write_biography_layout(*read)),
      R"({"hidden":["identity"],"custom":[{"key":"custom:a","section":"internal","label":"执念"}]})");
}

class PersonBiographies : public testing::FixtureBook {
 protected:
  // The biography is pasted in as an SQL expression, so NULL gives a real NULL and a JSON text
  // must bring its own single quotes.
  void card(int id, std::string_view type, std::string_view name, std::string_view biography,
            bool deleted = false) {
    testing::exec_ok(conn, "INSERT INTO entities(id,type,name,biography_json,deleted_at) VALUES(" +
                               std::to_string(id) + ",'" + std::string(type) + "','" +
                               std::string(name) + "'," + std::string(biography) + "," +
                               (deleted ? "'2026-01-01'" : "NULL") + ")");
  }
};

// Deleted cards, cards with a NULL biography and cards of another type are left out silently. Two
// persons of the same name both stay, in id order. Cards 6 and 7 hold text that cannot be read as
// a biography, so they are skipped with a notice and do not fail the load.
TEST_F(PersonBiographies, LiveStoredPersonsByIdAndUnreadableOnesNamed) {
  card(1, "person", "林照", R"('{"identity":"书生"}')");
  card(2, "person", "阿青", R"('{"identity":"刺客"}')", true);
  card(3, "person", "无名", "NULL");
  card(4, "place", "京城", "'{}'");
  card(5, "person", "林照", "'{}'");
  card(6, "person", "坏卡", R"('{"fear":')");
  card(7, "person", "串", R"('"书生"')");
  std::vector<std::string> notices;
  auto got = load_person_biographies(conn, &notices);
  ASSERT_TRUE(got) << got.error().debug();
  Biography scholar;
  scholar.texts[1] = "书生";
  EXPECT_EQ(*got, (std::vector<PersonBiography>{{"林照", scholar}, {"林照", Biography{}}}));
  EXPECT_EQ(notices, (std::vector<std::string>{"人物卡「坏卡」的小传无法读取，已跳过",
                                               "人物卡「串」的小传无法读取，已跳过"}));
  // The broken text stays as it was.
  EXPECT_EQ(testing::text_of(conn, "SELECT biography_json FROM entities WHERE id=6"),
            R"({"fear":)");
  // The list of notices may be omitted; unreadable cards still do not turn the load into an error.
  EXPECT_TRUE(load_person_biographies(conn));
}

TEST_F(PersonBiographies, SaveAnswersWhetherItWrote) {
  card(1, "person", "林照", "NULL");
  card(2, "place", "京城", "NULL");
  Biography b;
  b.texts[1] = "书生";
  ASSERT_TRUE(save_biography(conn, 1, b));
  auto stored = load_biography(conn, 1);
  // The outer check is for a failed read, the inner one for a card that has no stored biography.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, b);

  auto place = save_biography(conn, 2, b);
  ASSERT_FALSE(place);
  EXPECT_EQ(place.error(), AppError::lore("只有人物卡才有人物小传"));
  // The refusal comes without a write: the place's column is still NULL.
  EXPECT_EQ(testing::optional_int_of(conn, "SELECT biography_json FROM entities WHERE id=2"),
            std::nullopt);
  // An id with no row is reported as a missing entity, distinct from the error for a card of the
  // wrong type.
  auto gone = save_biography(conn, 99, b);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), AppError::Kind::EntityNotFound);
}

TEST_F(PersonBiographies, TheCatalogueLeadsACompanionToTheBooksLayout) {
  testing::exec_ok(conn, R"(UPDATE biography_layout SET layout='{"hidden":["fear"]}')");
  const BiographyLayout book_layout{{"fear"}, {}};
  // This connection has no catalogue table, so the catalogue is the book's own layout.
  EXPECT_EQ(load_biography_catalog(conn), book_layout);
  EXPECT_EQ(load_biography_layout(conn), book_layout);

  const auto side_path = dir.path() / "副.dirad";
  auto side = testing::make_book(side_path, "副");
  testing::exec_ok(side, R"(UPDATE biography_layout SET layout='{"hidden":["arc"]}')");
  // A temporary table belongs to its connection, so it redirects the side book without being
  // stored in its file.
  testing::exec_ok(side, "CREATE TEMP TABLE biography_catalog(path TEXT NOT NULL)");
  ASSERT_TRUE(db::execute(side, "INSERT INTO temp.biography_catalog VALUES(?1)", path.string()));
  EXPECT_EQ(load_biography_catalog(side), book_layout);
  EXPECT_EQ(load_biography_layout(side), (BiographyLayout{{"arc"}, {}}));

  // The main book's layout is read again on each call, so the side connection meets the damaged
  // text at once and reports it instead of using its own layout.
  testing::exec_ok(conn, R"(UPDATE biography_layout SET layout='{"hidden":3}')");
  EXPECT_EQ(load_biography_catalog(side).error(), AppError::lore("无法读取全书小传条目"));
  testing::exec_ok(conn, "UPDATE biography_layout SET layout='[]'");
  EXPECT_EQ(load_biography_catalog(side), BiographyLayout{});

  // A catalogue table without a row is a database error; it does not fall back to the side book's
  // own layout.
  testing::exec_ok(side, "DELETE FROM temp.biography_catalog");
  EXPECT_EQ(load_biography_catalog(side).error().kind(), AppError::Kind::Database);
  // Now the table names a file that this test never creates. The catalogue fails, but the side
  // book's own layout can still be read.
  ASSERT_TRUE(db::execute(side, "INSERT INTO temp.biography_catalog VALUES(?1)",
                          (dir.path() / "搬走了.dirad").string()));
  EXPECT_FALSE(load_biography_catalog(side));
  EXPECT_TRUE(load_biography_layout(side));
}

}  // namespace
}  // namespace biography_test
}  // namespace quillstead::lore
