/*
 * Stores relation plans in a real book and checks how they are read back: as the rows of one
 * draft, as JSON, and as pairs of people. The tests insert actors JSON through the fixture, then
 * call a loader or the lenient resolver and compare the results. Names are resolved against a
 * roster loaded once during set-up, so it holds the two cards made there and none made later.
 */
#include "relations/plans.h"

#include <gtest/gtest.h>

#include "relations/relation_fixture.h"

namespace quillstead::relations {
namespace {

using relation_testing::actors;

class PlansTest : public relation_testing::RelationFixture {
 public:
  // The roster is loaded last because it is a copy of what the book holds at that moment. Loaded
  // before the cards and aliases exist, it could not resolve a name such as 阿照.
  void SetUp() override {
    lin = card("林照");
    shen = card("沈砚");
    run("INSERT INTO entity_aliases (entity_id, alias) VALUES (?1, '阿照'), (?1, '照儿')", lin);
    roster = **load_person_roster(conn, false);
  }

  // Inserts one plan with a fixed label and trigger and returns its row id. An empty ordinal or
  // affinity is stored as NULL.
  std::int64_t plan(const std::string& actor_json, std::optional<std::int64_t> ordinal,
                    std::optional<std::string> affinity = std::nullopt, std::int64_t draft = 1) {
    run("INSERT INTO relation_plans (actors, target_ordinal, label, trigger, affinity, draft_id) "
        "VALUES (?1, ?2, '决裂', '真相大白', ?3, ?4)",
        actor_json, ordinal, affinity, draft);
    return conn.last_insert_rowid();
  }

  std::string key(std::int64_t id) { return "person:" + std::to_string(id); }

  std::int64_t lin = 0, shen = 0;
  PersonRoster roster;
};

TEST_F(PlansTest, RowsReadInIdOrderAndWriteTheirJson) {
  const std::int64_t pending = plan(actors("林照", lin, "沈砚", shen), std::nullopt);
  // An id of 0 leaves entityId out, so this plan knows its people by name only, and loading does
  // not fill the id in.
  const std::int64_t placed = plan(actors("沈砚", 0, "林照", 0), 12, "hostile");
  run("INSERT INTO drafts (id, kind, title, sort) VALUES (7, 'script', '剧本', 1)");
  plan(actors("林照", lin, "沈砚", shen), 3, std::nullopt, 7);

  auto plans = load_relation_plans(conn, 1);
  ASSERT_TRUE(plans.has_value()) << plans.error().debug();
  // Three plans are stored, but the one of draft 7 stays out of the list for draft 1.
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].id, pending);
  EXPECT_EQ((*plans)[1].actors[0].name, "沈砚");
  EXPECT_FALSE((*plans)[1].actors[0].entity_id);

  const auto written = [](const RelationPlanRow& p) {
    json::TextWriter out;
    write_relation_plan(out, p);
    return std::string(out.text());
  };
  // A missing ordinal is written as null, while a missing affinity is left out altogether.
  EXPECT_EQ(written((*plans)[0]),
            R"({"id":)" + std::to_string(pending) +
                R"(,"targetOrdinal":null,"label":"决裂","trigger":"真相大白"})");
  EXPECT_EQ(written((*plans)[1]),
            R"({"id":)" + std::to_string(placed) +
                R"(,"targetOrdinal":12,"label":"决裂","trigger":"真相大白","affinity":"hostile"})");
}

TEST_F(PlansTest, AnUnreadableRowFailsTheWholeList) {
  plan(actors("林照", lin, "沈砚", shen), 1);
  // Three actors do not make a pair. This one row also costs the caller the readable plan before
  // it.
  plan(R"([{"name":"a"},{"name":"b"},{"name":"c"}])", 2);
  EXPECT_FALSE(load_relation_plans(conn, 1).has_value());
  EXPECT_FALSE(load_planned_pairs(conn, roster, 1).has_value());
}

TEST_F(PlansTest, LenientPairs) {
  struct Case {
    const char* what;
    std::string actor_json;
    std::string a, b;  // person keys of the pair
    bool distinct;
  };
  // The lower key becomes `a` whatever the written order: 沈砚 then 林照 gives key(lin), key(shen).
  // When two names lead to one card, the pair falls back to the written names and is not distinct.
  const std::vector<Case> cases = {
      {"two cards", actors("沈砚", 0, "林照", lin), key(lin), key(shen), true},
      {"a deleted card keeps its card key", actors("林照", lin, "旧人", 99), key(lin), key(99),
       true},
      {"two aliases of one card: the written names", actors(" 阿照", 0, "照儿", 0), "name:照儿",
       "name:阿照", false},
      {"one card twice", actors("林照", lin, "阿照", lin), key(lin), key(lin), false},
      {"a pronoun falls back to its written name", actors("他", 0, "林照", lin), "name:他",
       key(lin), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refs = parse_relation_actors(1, c.actor_json);
    ASSERT_TRUE(refs.has_value());
    const LenientPair lenient = resolve_actor_pair_lenient(*refs, roster);
    EXPECT_EQ(lenient.pair.a.key, c.a);
    EXPECT_EQ(lenient.pair.b.key, c.b);
    EXPECT_EQ(lenient.distinct, c.distinct);
  }
  // The fallback keeps the written name exactly as stored.
  EXPECT_EQ(fallback_person({" 阿照 ", std::nullopt}).name, " 阿照 ");
  // The key is trimmed although the name is not, so spellings that differ in outer spaces share
  // one key.
  EXPECT_EQ(fallback_person({" 阿照 ", std::nullopt}).key, "name:阿照");
}

TEST_F(PlansTest, PlannedPairsOnceEachInKeyOrder) {
  // This card is missing from the roster loaded in SetUp, yet the id written in the plan is enough
  // to give it a card key.
  const std::int64_t other = card("顾远");
  plan(actors("顾远", other, "林照", lin), 4);
  plan(actors("他", 0, "林照", lin), 2);
  plan(actors("林照", lin, "他 ", 0), 9);  // the same pair, written otherwise
  plan(actors("沈砚", 0, "林照", 0), 1);

  auto pairs = load_planned_pairs(conn, roster, 1);
  ASSERT_TRUE(pairs.has_value());
  std::vector<std::string> keys;
  for (const auto& p : *pairs) keys.push_back(p.key);
  const auto pair_key = [](const std::string& x, const std::string& y) {
    return "[\"" + x + "\",\"" + y + "\"]";
  };
  std::vector<std::string> expected = {
      pair_key("name:他", key(lin)), pair_key(key(lin), key(other)), pair_key(key(lin), key(shen))};
  // Keys compare as text and contain ids known only at run time, so the expected list is sorted
  // too. "name:" sorts before "person:", which puts the pair of 他 first.
  std::ranges::sort(expected);
  EXPECT_EQ(keys, expected);
  // The lowest plan of a pair names its people.
  EXPECT_EQ((*pairs)[0].a.name, "他");
}

}  // namespace
}  // namespace quillstead::relations
