// The roster, references, pairs and wordings on a real book whose person
// cards are made by the card code.
#include <gtest/gtest.h>

#include <string>

#include "lore/card_delete.h"
#include "lore/create_card.h"
#include "relations/roster.h"
#include "relations/wordings.h"
#include "support/fixture_book.h"

namespace quillstead::relations {
namespace {

using testing::exec_ok;

// Cards are made through the card code, while aliases and fields are inserted directly, which lets
// a test set up clashes such as an alias equal to another card's name.
class PersonRefsTest : public testing::FixtureBook {
 protected:
  // A failed creation is recorded as a test failure and returns 0 in place of an id.
  std::int64_t card(std::string_view type, std::string_view name) {
    auto made = lore::create_entity(conn, type, name);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().debug());
    return made ? made->id : 0;
  }
  void alias(std::int64_t id, const std::string& alias) {
    exec_ok(conn, "INSERT INTO entity_aliases(entity_id, alias) VALUES (" + std::to_string(id) +
                      ", '" + alias + "')");
  }
  // sort sets the position among the rows of the same key, which decides the role that the roster
  // takes.
  void role(std::int64_t id, const std::string& value, int sort) {
    exec_ok(conn, "INSERT INTO entity_fields(entity_id, key, value, sort) VALUES (" +
                      std::to_string(id) + ", '角色定位', '" + value + "', " +
                      std::to_string(sort) + ")");
  }
  // Returns a copy, so cards changed afterwards do not show in it; call it once the cards are in
  // place. A failed load gives an empty roster.
  PersonRoster roster(bool include_deleted = false) {
    auto loaded = load_person_roster(conn, include_deleted);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().debug());
    return loaded ? **loaded : PersonRoster{};
  }
};

TEST_F(PersonRefsTest, ResolvesWrittenNamesAndCardIds) {
  const auto lin = card("person", "林照");
  alias(lin, "阿照");
  const auto anna = card("person", "anna");
  card("person", "阿秀");
  card("person", "阿秀");
  const auto chen7 = card("person", "陈七");
  // 陈七 is now the name of one card and an alias of another, which makes it ambiguous. A name does
  // not win over an alias.
  alias(card("person", "陈九"), "陈七");
  const auto meng = card("person", "孟婆");
  // An alias equal to the card's own name still points to one person, so it must not count as
  // ambiguous.
  alias(meng, "孟婆");
  // The alias belongs to a place card. The roster holds persons, so 白衣 stays a bare name.
  alias(card("place", "山门"), "白衣");
  const auto gone = card("person", "旧人");
  alias(gone, "旧名");
  ASSERT_TRUE(lore::delete_entity(conn, gone, std::nullopt).has_value());
  (void)chen7;

  const auto live = roster();
  struct Case {
    std::string name;
    std::optional<std::int64_t> id;
    std::string key_or_problem;
    // Left empty where the case does not check the name shown.
    std::string display = "";
  };
  const std::string person = "person:";
  // Names are trimmed, including the wide space U+3000, and matched without regard to letter case:
  // " BOB " gets the key name:bob but is shown as BOB. A card id decides over the name, so a
  // deleted card's id is an error even beside the valid name 林照. Pronouns match as a whole: 他们 has
  // to be checked, while 他们家老三 is an ordinary name.
  const Case cases[] = {
      {" 林照\u3000", {}, person + std::to_string(lin), "林照"},
      {"阿照", {}, person + std::to_string(lin)},
      {"ANNA", {}, person + std::to_string(anna), "anna"},
      {"孟婆", {}, person + std::to_string(meng)},
      {"别的名字", lin, person + std::to_string(lin), "林照"},
      {"林照", gone, std::string(kCardGone)},
      {"  ", {}, std::string(kPersonToCheck)},
      {"他们", {}, std::string(kPersonToCheck)},
      {" 自己 ", {}, std::string(kPersonToCheck)},
      {"他们家老三", {}, "name:他们家老三"},
      {"阿秀", {}, std::string(kAmbiguousName)},
      {"陈七", {}, std::string(kAmbiguousName)},
      {"白衣", {}, "name:白衣", "白衣"},
      {" BOB ", {}, "name:bob", "BOB"},
      {"旧名", {}, "name:旧名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolved = resolve_person_ref(live, {c.name, c.id});
    // The prefix tells a key from a problem text, so one column can hold both kinds of
    // expectation.
    if (c.key_or_problem.starts_with("person:") || c.key_or_problem.starts_with("name:")) {
      ASSERT_TRUE(resolved.has_value()) << resolved.error();
      EXPECT_EQ(resolved->key, c.key_or_problem);
      // A bare name resolves successfully but without a card id.
      EXPECT_EQ(resolved->entity_id.has_value(), c.key_or_problem.starts_with("person:"));
      if (!c.display.empty()) {
        EXPECT_EQ(resolved->name, c.display);
      }
    } else {
      ASSERT_FALSE(resolved.has_value());
      EXPECT_EQ(resolved.error(), c.key_or_problem);
    }
  }
  // With deleted cards included, the same id and alias that failed or stayed a bare name above now
  // lead to the old card.
  const auto with_deleted = roster(true);
  EXPECT_EQ(resolve_person_ref(with_deleted, {"林照", gone})->name, "旧人");
  EXPECT_EQ(resolve_person_ref(with_deleted, {"旧名", {}})->entity_id, gone);
}

// The row with the lowest sort is the one considered, after trimming. For 乙 that is 配角, which
// gives no role, and the 女主 in the next row is not tried instead.
TEST_F(PersonRefsTest, RoleIsTheFirstRowWhenItIsAnImportantValue) {
  const auto hero = card("person", "甲");
  role(hero, " 男主 ", 0);
  const auto second = card("person", "乙");
  role(second, "配角", 0);
  role(second, "女主", 1);
  const auto plain = card("person", "丙");
  role(plain, "路人", 0);
  const auto live = roster();
  EXPECT_EQ(live.persons.at(hero).role, "男主");
  EXPECT_EQ(live.persons.at(second).role, std::nullopt);
  EXPECT_EQ(live.persons.at(plain).role, std::nullopt);
  EXPECT_EQ(live.persons.at(hero).name, "甲");
}

// Two references are the same person when they resolve to the same key, with or without a card: 路人
// with a trailing space, Bob and bob, or a name and its alias.
TEST_F(PersonRefsTest, EditActorsResolveInOrderOrNameTheirProblem) {
  const auto lin = card("person", "林照");
  alias(lin, "阿照");
  const auto anna = card("person", "Anna");
  const auto live = roster();
  struct Case {
    RelationPersonRef first, second;
    std::string problem;  // "" for two people
  };
  // Where both sides are wrong, as with 他 and id 999, the problem of the first is reported. The
  // last case has a valid first person and so reports the second.
  const Case cases[] = {
      {{"林照", {}}, {"Anna", anna}, ""},
      {{"路人", {}}, {"路人 ", {}}, std::string(kSamePerson)},
      {{"Bob", {}}, {"bob", {}}, std::string(kSamePerson)},
      {{"林照", {}}, {"阿照", {}}, std::string(kSamePerson)},
      {{"他", {}}, {"x", 999}, std::string(kPersonToCheck)},
      {{"林照", {}}, {"x", 999}, std::string(kCardGone)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.name + "/" + c.second.name);
    auto both = resolve_edit_actors(live, c.first, c.second);
    if (c.problem.empty()) {
      ASSERT_TRUE(both.has_value()) << both.error();
      // The order given is kept here, unlike in make_relation_pair, which sorts its two sides.
      EXPECT_EQ((*both)[0].entity_id, lin);
      EXPECT_EQ((*both)[1].entity_id, anna);
    } else {
      ASSERT_FALSE(both.has_value());
      EXPECT_EQ(both.error(), c.problem);
    }
  }
}

// Keys are sorted as text, not by number: "person:12" comes before "person:3" because 1 sorts
// before 3. So the card with id 12 is side a whichever way the pair is given.
TEST(RelationPair, KeyIsIndependentOfOrderAndEscaped) {
  const ResolvedPerson three{3, "person:3", "三", {}};
  const ResolvedPerson twelve{12, "person:12", "十二", {}};
  const ResolvedPerson quoted{{}, "name:a\"b\x01", "a\"b", {}};
  const auto one = make_relation_pair(three, twelve);
  const auto other = make_relation_pair(twelve, three);
  EXPECT_EQ(one.key, R"(["person:12","person:3"])");
  EXPECT_EQ(other.key, one.key);
  EXPECT_EQ(one.a.entity_id, 12);
  EXPECT_EQ(other.a.entity_id, 12);
  const auto named = make_relation_pair(three, quoted);
  // The key is a JSON array, so the quote and the control character are escaped and cannot blur
  // the border between the two parts. Characters such as 中 are written as they are.
  EXPECT_EQ(named.key, R"(["name:a\"b\u0001","person:3"])");
  EXPECT_EQ(named.a.name, "a\"b");
  EXPECT_EQ(relation_pair_key("person:3", "name:中"), R"(["name:中","person:3"])");
}

// Strict about what is needed, lenient about additions: unknown members and a space after the
// array are accepted. A wrong number of actors, a missing name, a repeated member or an unknown
// basis is refused.
TEST_F(PersonRefsTest, ActorsAndWordingsColumnsReadStrictly) {
  struct Case {
    std::string actors;
    std::string wordings;  // "NULL" for SQL NULL
    bool reads;
  };
  const Case cases[] = {
      {R"([{"name":"甲","entityId":7,"x":1},{"name":"乙"}] )",
       R"({"from":{"label":"师父"},"extra":[]})", true},
      {R"([{"name":"甲"},{"name":"乙"},{"name":"丙"}])", "NULL", false},
      {R"([{"name":"甲"}])", "NULL", false},
      {R"([{"name":"甲","name":"丁"},{"name":"乙"}])", "NULL", false},
      {R"([{"entityId":1},{"name":"乙"}])", "NULL", false},
      {R"([{"name":"甲"},{"name":"乙"}])", R"({"from":{"label":"师父","basis":"guessed"}})", false},
      {R"([{"name":"甲"},{"name":"乙"}])", R"({"from":{},"from":{}})", false},
      {R"([{"name":"甲","entityId":7},{"name":"乙","entityId":null}])", "NULL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actors + " " + c.wordings);
    // Leaves a single row in the table, so the query below, which has no filter, reads this case's
    // row.
    exec_ok(conn, "DELETE FROM relation_edits");
    auto st =
        conn.prepare("INSERT INTO relation_edits(actors, label, wordings) VALUES (?1, '', ?2)");
    ASSERT_TRUE(st.has_value());
    st->bind(1, c.actors);
    if (c.wordings == "NULL")
      st->bind(2, nullptr);
    else
      st->bind(2, c.wordings);
    ASSERT_TRUE(st->run().has_value());
    auto row = db::query_one(
        conn, "SELECT actors, wordings FROM relation_edits",
        [](const db::Statement& r)
            -> std::expected<std::pair<RelationActors, std::optional<RelationWordings>>, AppError> {
          // An error from either column is returned from the row callback and becomes the error of
          // the whole query.
          auto actors = parse_relation_actors(0, r.text(0));
          if (!actors) return std::unexpected(actors.error());
          auto wordings = read_relation_wordings(r, 1);
          if (!wordings) return std::unexpected(wordings.error());
          return std::pair{*actors, *wordings};
        });
    if (!c.reads) {
      ASSERT_FALSE(row.has_value());
      EXPECT_EQ(row.error().kind(), AppError::Kind::Database);
      continue;
    }
    ASSERT_TRUE(row.has_value()) << row.error().debug();
    // The first dereference takes the result of the query, the second the row, which may be
    // absent.
    const auto& [actors, wordings] = **row;
    // The readable cases name the same two people, so these checks fit them all. A null entityId
    // reads the same as a missing one.
    EXPECT_EQ(actors[0], (RelationPersonRef{"甲", 7}));
    EXPECT_EQ(actors[1], (RelationPersonRef{"乙", {}}));
    if (c.wordings == "NULL") {
      EXPECT_FALSE(wordings.has_value());
    } else {
      ASSERT_TRUE(wordings.has_value());
      // A side that is missing reads as an empty label without basis. Writing it back gives both
      // sides, leaves out the unset basis and drops the unknown member extra.
      EXPECT_EQ(*wordings, (RelationWordings{{"师父", {}}, {"", {}}}));
      EXPECT_EQ(relation_wordings_json(*wordings),
                R"({"from":{"label":"师父"},"to":{"label":""}})");
    }
  }
}

}  // namespace
}  // namespace quillstead::relations

namespace quillstead::relations {
namespace {

// Unlike a pair key, the actors keep their order, as 乙 stays first. A missing card id is written
// as an explicit null, and the text reads back to equal values.
TEST(RelationActorsText, WrittenInOrderAndReadBack) {
  const RelationActors actors = {RelationPersonRef{"乙\"", {}}, RelationPersonRef{"甲", 3}};
  auto text = relation_actors_json(actors);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"([{"name":"乙\"","entityId":null},{"name":"甲","entityId":3}])");
  EXPECT_EQ(parse_relation_actors(4, *text), actors);
  // The byte 0xFF cannot occur in UTF-8, so the name cannot be written as JSON and the caller gets
  // a message instead of text.
  auto bad = relation_actors_json({RelationPersonRef{"\xff", {}}, RelationPersonRef{"甲", 3}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "无法保存这条角色关系");
  // One actor and stray text after the array: nothing is salvaged from it, and the error is of the
  // database kind.
  auto unread = parse_relation_actors(4, R"([{"name":"甲"}] x)");
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().kind(), AppError::Kind::Database);
  // The 4 passed in is the column index and serves to name the column in the error.
  EXPECT_NE(unread.error().data().find("column index 4 (Text)"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::relations
