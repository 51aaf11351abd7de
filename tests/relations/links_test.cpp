/*
 * Checks how the links and keyframes of one pair of people are found, captured and written. Links
 * are looked up by the two card ids and the exact chapter; keyframes are found by resolving their
 * actors against a PersonRoster and comparing pair keys. The roster is a copy taken in SetUp, so a
 * test that changes the cards must load it again before it resolves names. The remaining tests
 * cover which card owns a new link and which values the inserted row gets.
 */
#include "relations/links.h"

#include <gtest/gtest.h>

#include "relations/relation_fixture.h"

namespace quillstead::relations {
namespace {

using relation_testing::actors;

class LinksTest : public relation_testing::RelationFixture {
 public:
  void SetUp() override {
    c1 = chapter("林照遇见沈砚。");
    c2 = chapter("林照独行。");
    lin = card("林照");
    shen = card("沈砚");
    // Must come after the two cards are made: person() uses at(), which throws for an id the
    // roster does not hold.
    roster = **load_person_roster(conn, false);
  }

  RelationPair cards_pair() { return make_relation_pair(person(lin), person(shen)); }
  ResolvedPerson person(std::int64_t id) { return roster.persons.at(id); }

  // The affinity is left out of the insert, so it is NULL, and the lookup must report it as
  // absent.
  std::int64_t link(std::int64_t owner, std::int64_t target, std::string_view label,
                    std::optional<std::int64_t> from, std::string_view field = "关系") {
    run("INSERT INTO entity_links (entity_id, field, target_id, label, sort, from_chapter) "
        "VALUES (?1, ?2, ?3, ?4, 0, ?5)",
        owner, field, target, label, from);
    return conn.last_insert_rowid();
  }

  std::int64_t edit(const std::string& actor_json, std::optional<std::int64_t> chapter_id,
                    std::string_view label = "") {
    run("INSERT INTO relation_edits (actors, chapter_id, label) VALUES (?1, ?2, ?3)", actor_json,
        chapter_id, label);
    return conn.last_insert_rowid();
  }

  std::int64_t c1 = 0, c2 = 0, lin = 0, shen = 0;
  PersonRoster roster;
};

// A missing chapter is a value of its own here, not a wildcard: asking without one gives only the
// undated link, and asking for c1 leaves that link out. The link to a third card at c1 must not
// appear either.
TEST_F(LinksTest, PairLinksAreThoseDatedExactlyAtTheChapter) {
  const std::int64_t undated = link(shen, lin, "旧识", std::nullopt);
  const std::int64_t by_shen = link(shen, lin, "师父", c1);
  const std::int64_t by_lin = link(lin, shen, "徒弟", c1, "角色关系");
  link(lin, shen, "对手", c2);
  link(lin, card("旁人"), "邻居", c1);

  const auto ids = [&](std::optional<std::int64_t> at) {
    std::vector<std::int64_t> out;
    auto links = find_pair_link_at_chapter(conn, cards_pair(), at);
    EXPECT_TRUE(links.has_value());
    if (links)
      for (const auto& l : *links) out.push_back(l.id);
    return out;
  };
  EXPECT_EQ(ids(std::nullopt), std::vector<std::int64_t>{undated});
  // Owned by the smaller card id first, both directions, both field names.
  EXPECT_EQ(ids(c1), (std::vector<std::int64_t>{by_lin, by_shen}));

  const auto rows = *find_pair_link_at_chapter(conn, cards_pair(), c1);
  EXPECT_EQ(rows[0].field, "角色关系");
  EXPECT_EQ(rows[0].label, "徒弟");
  EXPECT_EQ(rows[0].from_chapter, c1);
  EXPECT_FALSE(rows[0].affinity);
}

// Links join two card ids, so a person known only by name cannot have one. The unchanged prepare
// count shows that the function returns before it prepares a statement.
TEST_F(LinksTest, APairWithANamedPersonHasNoLinksAndRunsNoQuery) {
  const auto named = *resolve_person_ref(roster, {"无名客", std::nullopt});
  const auto before = conn.prepare_count();
  auto links = find_pair_link_at_chapter(conn, make_relation_pair(person(lin), named), c1);
  ASSERT_TRUE(links.has_value());
  EXPECT_TRUE(links->empty());
  EXPECT_EQ(conn.prepare_count(), before);
}

// Three keyframes name the pair with and without ids and from both sides, yet all give the same
// pair key. The result runs from the highest id to the lowest.
TEST_F(LinksTest, KeyframesOfAPairFromEitherSideNewestFirst) {
  // Made first: creating a card folds every keyframe that resolves.
  const std::int64_t gone = card("故人");
  const std::int64_t first = edit(actors("林照", 0, "沈砚", 0), c1, "师徒");
  const std::int64_t reversed = edit(actors("沈砚", shen, "林照", 0), c1, "师徒");
  const std::int64_t third = edit(actors("林照", lin, "沈砚", shen), c1);
  edit(actors("林照", 0, "沈砚", 0), c2);  // another chapter
  edit(actors("林照", 0, "他", 0), c1);    // does not resolve
  edit(actors("林照", 0, "故人", gone), c1);
  run("UPDATE entities SET deleted_at = '2026-01-01' WHERE id = ?1", gone);
  // The copy from SetUp knows nothing of the card made and then deleted here, so it is replaced
  // before any lookup.
  roster = **load_person_roster(conn, false);

  auto ids = find_pair_edit_at_chapter(conn, roster, cards_pair().key, c1);
  ASSERT_TRUE(ids.has_value()) << ids.error().debug();
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{third, reversed, first}));

  // The capture holds the full rows in the same order as the ids. Entry 1 is the reversed
  // keyframe, and its actors come back as stored, not rearranged to match the pair.
  auto captured = capture_pair_rows(conn, roster, cards_pair(), c1);
  ASSERT_TRUE(captured.has_value());
  ASSERT_EQ(captured->unresolved.size(), 3u);
  EXPECT_EQ(captured->unresolved[1].actors, actors("沈砚", shen, "林照", 0));
  EXPECT_EQ(captured->unresolved[1].label, "师徒");
  EXPECT_EQ(captured->chapter_id, c1);

  // Keyframes of named people match the pair of the same name keys.
  edit(actors("阿甲", 0, "阿乙", 0), std::nullopt);
  const auto named = [&](const char* n) { return *resolve_person_ref(roster, {n, std::nullopt}); };
  // The key is built with the two names swapped against the keyframe and still matches, so the
  // order of the people does not matter.
  EXPECT_EQ(find_pair_edit_at_chapter(
                conn, roster, make_relation_pair(named("阿乙"), named("阿甲")).key, std::nullopt)
                ->size(),
            1u);
}

TEST_F(LinksTest, MalformedKeyframeActorsAndMissingRowsFail) {
  // Asking for an id that is not there is an error, not a shorter list.
  EXPECT_FALSE(load_edit_rows(conn, {4242}).has_value());
  // One unreadable keyframe at the chapter fails the lookup, while one whose names merely do not
  // resolve is passed over.
  edit("[{\"name\":\"林照\"}]", c1);
  EXPECT_FALSE(find_pair_edit_at_chapter(conn, roster, cards_pair().key, c1).has_value());
}

// The rules apply in this order: the owner of an existing link, then the preferred card if asked
// for, then the card with more mentions, then the smaller id.
TEST_F(LinksTest, OwnerOfANewLink) {
  // 林照 is named in two chapters, 沈砚 in one.
  struct Case {
    const char* what;
    bool existing_by_shen;
    bool prefer;
    std::int64_t LinksTest::*preferred;
    std::int64_t LinksTest::*owner;
  };
  const Case cases[] = {
      {"more mentions", false, false, nullptr, &LinksTest::lin},
      {"preferred", false, true, &LinksTest::shen, &LinksTest::shen},
      {"existing link wins over mentions and preference", true, true, &LinksTest::lin,
       &LinksTest::shen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM entity_links");
    // This link is dated c2 and has an empty label; it still decides, as the choice takes no
    // chapter and so is not bound to one.
    if (c.existing_by_shen) link(shen, lin, "", c2);
    auto owner = choose_link_owner(conn, shen, lin, c.prefer, c.preferred ? this->*c.preferred : 0);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->first, this->*c.owner);
    // The second value is the other card, so the result can be used directly as owner and target.
    EXPECT_EQ(owner->second, this->*c.owner == lin ? shen : lin);
  }
  // Mentions in a deleted chapter do not count: a tie goes to the smaller id.
  run("DELETE FROM entity_links");
  // Without c2 each name is left with one chapter, which makes the tie.
  run("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = ?1", c2);
  EXPECT_EQ(choose_link_owner(conn, shen, lin, false, 0)->first, std::min(lin, shen));
}

// The sort value is one more than the highest on the owner's card, over every field: 沈砚 already
// has a '所在' link with sort 7, so the new one gets 8, while the card of 林照 has no links of its own
// and starts at 0. Labels are stored untrimmed, and absent values become NULL.
TEST_F(LinksTest, InsertedLinksComeLastOnTheOwnerCard) {
  ASSERT_TRUE(insert_relation_link(conn, lin, shen, c1, " 师父 ", Affinity::Close, c2,
                                   RelationBasis::Inferred)
                  .has_value());
  const std::int64_t place = card("山门", "place");
  run("INSERT INTO entity_links (entity_id, field, target_id, label, sort) VALUES (?1, '所在', "
      "?2, '', 7)",
      shen, place);
  ASSERT_TRUE(insert_relation_link(conn, shen, lin, std::nullopt, "", std::nullopt, std::nullopt,
                                   std::nullopt)
                  .has_value());
  EXPECT_EQ(rows("SELECT entity_id, field, target_id, label, sort, from_chapter, affinity, "
                 "replaces_chapter, relation_basis, until_chapter, timeline_note, "
                 "moved_unimplemented FROM entity_links WHERE field = '关系' ORDER BY id"),
            (std::vector<std::string>{std::to_string(lin) + "|关系|" + std::to_string(shen) +
                                          "| 师父 |0|" + std::to_string(c1) + "|close|" +
                                          std::to_string(c2) + "|inferred|NULL|NULL|0",
                                      std::to_string(shen) + "|关系|" + std::to_string(lin) +
                                          "||8|NULL|NULL|NULL|NULL|NULL|NULL|0"}));
}

}  // namespace
}  // namespace quillstead::relations
