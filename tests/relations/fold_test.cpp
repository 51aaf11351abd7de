/*
 * Checks align_relation_links, which turns keyframes, the rows of relation_edits, into rows of
 * entity_links and removes the keyframes it has used. FoldTest works on a small book whose rows it
 * writes with plain SQL, UpgradedBookFoldTest on a StepBook. Both follow the same order: write
 * rows, load a person roster, fold, then compare the tables and the returned RelationChange list.
 * A keyframe that does not resolve to two different cards stays where it is and is not reported,
 * while one that cannot be read makes the whole fold return an error.
 */
#include "relations/fold.h"

#include <gtest/gtest.h>

#include "relations/relation_fixture.h"
#include "work/steps_fixture.h"

namespace quillstead::relations {
namespace {

using relation_testing::actors;
using work::steps_testing::StepBook;

class FoldTest : public relation_testing::RelationFixture {
 public:
  void SetUp() override {
    c1 = chapter("沈砚来访。沈砚又来。");
    c2 = chapter("沈砚离去。");
    lin = card("林照");
    shen = card("沈砚");
  }

  // Writes the row directly, so a test can store actors or wordings that the fold must reject.
  // Arguments left out are bound as NULL, and the returned id is the one later looked for in the
  // captures.
  std::int64_t edit(const std::string& actor_json, std::optional<std::int64_t> at,
                    std::string_view label, std::optional<std::string> affinity = std::nullopt,
                    std::optional<std::string> wordings = std::nullopt,
                    std::optional<std::int64_t> replaces = std::nullopt) {
    run("INSERT INTO relation_edits (actors, chapter_id, label, affinity, wordings, "
        "replaces_chapter_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        actor_json, at, label, affinity, wordings, replaces);
    return conn.last_insert_rowid();
  }
  // Each link starts with the affinity 'neutral', so an expected row that still says neutral shows
  // that the fold left the affinity alone.
  std::int64_t link(std::int64_t owner, std::int64_t target, std::string_view label,
                    std::optional<std::int64_t> at,
                    std::optional<std::string> note = std::nullopt) {
    run("INSERT INTO entity_links (entity_id, field, target_id, label, sort, from_chapter, "
        "timeline_note, affinity) VALUES (?1, '关系', ?2, ?3, 0, ?4, ?5, 'neutral')",
        owner, target, label, at, note);
    return conn.last_insert_rowid();
  }

  // Loads the roster anew on each call, so names are resolved against the cards as they are now. A
  // roster error is passed on as the fold's own error.
  db::Result<std::vector<RelationChange>> fold() {
    auto roster = load_person_roster(conn, false);
    if (!roster) return std::unexpected(roster.error());
    return align_relation_links(conn, **roster);
  }

  // owner|target|label|affinity|basis|replaces|note of the pair's links, by id.
  std::vector<std::string> links() {
    // In SQL, joining NULL with || gives NULL, so one empty column would lose the whole row;
    // COALESCE writes '-' instead. An empty label is not NULL and shows as nothing between two
    // bars.
    return rows(
        "SELECT entity_id||'|'||target_id||'|'||label||'|'||COALESCE(affinity,'-')||'|'||"
        "COALESCE(relation_basis,'-')||'|'||COALESCE(replaces_chapter,'-')||'|'||"
        "COALESCE(timeline_note,'-') FROM entity_links ORDER BY id");
  }
  std::string row(std::int64_t owner, std::int64_t target, std::string_view rest) {
    return std::to_string(owner) + "|" + std::to_string(target) + "|" + std::string(rest);
  }

  std::int64_t c1 = 0, c2 = 0, lin = 0, shen = 0;
};

// Three ways to miss: both actors are the same card, one name has no card, or one actor is a
// pronoun. In each case the keyframe must survive and no link may appear.
TEST_F(FoldTest, KeyframesThatDoNotNameTwoCardsWait) {
  const std::int64_t same = edit(actors("林照", lin, "林照", 0), c1, "自己");
  const std::int64_t named = edit(actors("林照", lin, "路人", 0), c1, "朋友");
  const std::int64_t pronoun = edit(actors("他", 0, "林照", 0), c1, "朋友");
  auto changes = fold();
  ASSERT_TRUE(changes.has_value()) << changes.error().debug();
  EXPECT_TRUE(changes->empty());
  EXPECT_EQ(rows("SELECT id FROM relation_edits ORDER BY id"),
            (std::vector<std::string>{std::to_string(same), std::to_string(named),
                                      std::to_string(pronoun)}));
  EXPECT_TRUE(links().empty());
}

// Both actors are given with id 0, so the names alone find the cards. 林照 comes first in the
// keyframe, yet 沈砚 owns the link. The label keeps its leading space, and the replaced chapter
// moves into replaces_chapter.
TEST_F(FoldTest, APlainKeyframeWithoutLinksInsertsOneForTheBusierPerson) {
  // 沈砚 is named in both chapters, 林照 in none.
  const std::int64_t id =
      edit(actors("林照", 0, "沈砚", 0), c2, " 师父", "close", std::nullopt, c1);
  auto changes = fold();
  ASSERT_TRUE(changes.has_value()) << changes.error().debug();
  EXPECT_EQ(links(),
            std::vector<std::string>{row(shen, lin, " 师父|close|-|" + std::to_string(c1) + "|-")});
  // The link is dated by the keyframe's own chapter, c2, and not by c1, the chapter it replaces.
  EXPECT_EQ(one("SELECT from_chapter FROM entity_links"), std::to_string(c2));
  EXPECT_EQ(one("SELECT count(*) FROM relation_edits"), "0");

  ASSERT_EQ(changes->size(), 1u);
  const RelationChange& change = changes->front();
  // The actors of a change are ordered by their keys compared as text, not by number: "person:10"
  // comes before "person:9". The expected side is therefore worked out from the strings.
  const bool lin_first = "person:" + std::to_string(lin) < "person:" + std::to_string(shen);
  EXPECT_EQ(change.actors[0].entity_id, lin_first ? lin : shen);
  EXPECT_EQ(change.actors[1].name, lin_first ? "沈砚" : "林照");
  ASSERT_EQ(change.before.size(), 1u);
  ASSERT_EQ(change.after.size(), 1u);
  // The two captures show the same chapter around the fold: before it the keyframe and no link,
  // after it the link and no keyframe.
  EXPECT_EQ(change.before[0].chapter_id, c2);
  EXPECT_TRUE(change.before[0].links.empty());
  ASSERT_EQ(change.before[0].unresolved.size(), 1u);
  EXPECT_EQ(change.before[0].unresolved[0].id, id);
  EXPECT_TRUE(change.after[0].unresolved.empty());
  ASSERT_EQ(change.after[0].links.size(), 1u);
  EXPECT_EQ(change.after[0].links[0].label, " 师父");

  // Nothing left to fold: the second run writes nothing.
  const auto mark = conn.change_mark();
  auto again = fold();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->empty());
  // An empty list only says that no change was reported; the unmoved mark also rules out a write
  // that was not reported.
  EXPECT_EQ(conn.change_mark(), mark);
}

// A keyframe dated like existing links inserts nothing. Its affinity goes to both links of the
// pair, whichever card owns them, and a label never replaces one already there. With "师父" there is
// no note, since the first link says the same, although the other link says "徒弟".
TEST_F(FoldTest, APlainKeyframeOverLinksSetsAffinityAndNotesADifferentLabel) {
  struct Case {
    const char* what;
    const char* label;
    std::optional<std::string> affinity;
    std::vector<std::string> expected;
  };
  const auto cases = [&] {
    return std::vector<Case>{
        {"same label",
         "师父",
         "hostile",
         {row(lin, shen, "师父|hostile|-|-|旧注"), row(shen, lin, "徒弟|hostile|-|-|-")}},
        {"no affinity, no replaced chapter",
         "师父",
         std::nullopt,
         {row(lin, shen, "师父|neutral|-|-|旧注"), row(shen, lin, "徒弟|neutral|-|-|-")}},
        {"another label: a note on the first link",
         "仇人",
         std::nullopt,
         {row(lin, shen, "师父|neutral|-|-|旧注\n关系页曾记为：仇人"),
          row(shen, lin, "徒弟|neutral|-|-|-")}},
        {"a blank label notes nothing",
         "  ",
         std::nullopt,
         {row(lin, shen, "师父|neutral|-|-|旧注"), row(shen, lin, "徒弟|neutral|-|-|-")}},
    };
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the links are cleared between cases: a successful fold removes its keyframe, so none is
    // left over from the case before.
    run("DELETE FROM entity_links");
    // This link is made first and so has the lower id; it is the one that takes the note. Its old
    // note shows that the new text is added on a line of its own and does not overwrite.
    link(lin, shen, "师父", c1, "旧注");
    link(shen, lin, "徒弟", c1);
    edit(actors("沈砚", shen, "林照", lin), c1, c.label, c.affinity);
    auto changes = fold();
    ASSERT_TRUE(changes.has_value()) << changes.error().debug();
    // Changes are counted per keyframe, not per link: one keyframe that touches two links is still
    // one change.
    EXPECT_EQ(changes->size(), 1u);
    EXPECT_EQ(links(), c.expected);
  }
}

// "from" words the link owned by the first actor and "to" the one owned by the second. In the
// first case " 师父 " is trimmed and lands on 沈砚's link with its basis "inferred", while the empty
// "from" side still gets a link but loses its basis "stated". A side missing from the JSON, as in
// the last case, gets an empty link too.
TEST_F(FoldTest, WordingsFillEmptyLabelsAndNoteDifferentOnes) {
  struct Case {
    const char* what;
    // The owner is a pointer to a member, read through this when the case runs; the target is then
    // whichever of the two cards is not the owner.
    std::vector<std::pair<std::int64_t FoldTest::*, const char*>> existing;  // owner, label
    const char* wordings;
    std::optional<std::string> affinity;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no links: both sides inserted, an empty side without basis",
       {},
       R"({"from":{"label":"","basis":"stated"},"to":{"label":" 师父 ","basis":"inferred"}})",
       "close",
       {row(lin, shen, "|close|-|-|-"), row(shen, lin, "师父|close|inferred|-|-")}},
      {"a different label stays and is noted; the affinity follows",
       {{&FoldTest::lin, "朋友"}},
       R"({"from":{"label":"仇人"},"to":{"label":""}})",
       "hostile",
       {row(lin, shen, "朋友|hostile|-|-|关系页曾记为：仇人"), row(shen, lin, "|hostile|-|-|-")}},
      {"an empty label takes the wording and its basis, without a note",
       {{&FoldTest::lin, ""}},
       R"({"from":{"label":"同门","basis":"stated"}})",
       std::nullopt,
       {row(lin, shen, "同门|neutral|stated|-|-"), row(shen, lin, "|neutral|-|-|-")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM entity_links");
    for (const auto& [owner, label] : c.existing)
      link(this->*owner, lin == this->*owner ? shen : lin, label, c1);
    // The label column stays empty, so labels and notes can come only from the wordings. In the
    // last case no affinity is given either, and the link inserted for 沈砚 still comes out neutral.
    edit(actors("林照", lin, "沈砚", shen), c1, "", c.affinity, std::string(c.wordings));
    auto changes = fold();
    ASSERT_TRUE(changes.has_value()) << changes.error().debug();
    EXPECT_EQ(links(), c.expected);
  }
}

// The limit counts characters, not bytes: 48 times "字" is 144 bytes in UTF-8 and still passes.
TEST_F(FoldTest, AWordingOverFortyEightCharactersStopsTheFold) {
  std::string label;
  for (int i = 0; i < 48; ++i) label += "字";
  // Two spaces on each side make 52 characters, but trimming comes before the count, so 48 remain
  // and the label is stored without the spaces.
  edit(actors("林照", lin, "沈砚", shen), c1, "", std::nullopt,
       R"({"from":{"label":"  )" + label + R"(  "}})");
  ASSERT_TRUE(fold().has_value());
  EXPECT_EQ(one("SELECT label FROM entity_links WHERE entity_id = " + std::to_string(lin)), label);

  // The 49th character is over the limit. It sits on the "to" side, so the check covers both sides
  // and not just "from".
  edit(actors("林照", lin, "沈砚", shen), c2, "", std::nullopt,
       R"({"to":{"label":")" + label + R"(字"}})");
  auto failed = fold();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "关系说法最多 48 字");
}

// The order decides the result. The first keyframe finds no link and inserts "朋友"; the second,
// naming the pair from the other side, finds that link and can only add "知己" as a note. Folded the
// other way round, the link would be called "知己".
TEST_F(FoldTest, TwoKeyframesOfOnePairFoldInIdOrder) {
  const std::int64_t first = edit(actors("林照", lin, "沈砚", shen), c1, "朋友");
  const std::int64_t second = edit(actors("沈砚", shen, "林照", lin), c1, "知己");
  auto changes = fold();
  ASSERT_TRUE(changes.has_value());
  ASSERT_EQ(changes->size(), 2u);
  const auto ids = [](const PairRowsAtChapter& rows) {
    std::vector<std::int64_t> out;
    for (const auto& e : rows.unresolved) out.push_back(e.id);
    return out;
  };
  // A capture lists keyframes newest first, while the fold takes the lowest id first, so the one
  // folded here is the last in the list.
  EXPECT_EQ(ids((*changes)[0].before[0]), (std::vector<std::int64_t>{second, first}));
  EXPECT_EQ(ids((*changes)[0].after[0]), (std::vector<std::int64_t>{second}));
  // The captures form a chain: what the second change saw before it is what the first left behind.
  EXPECT_EQ((*changes)[1].before[0].links, (*changes)[0].after[0].links);
  EXPECT_EQ(one("SELECT label||'|'||COALESCE(timeline_note,'') FROM entity_links"),
            "朋友|关系页曾记为：知己");
}

// An actor list must hold exactly two entries; one or three are errors, unlike a readable name
// without a card, which only leaves the keyframe waiting.
TEST_F(FoldTest, UnreadableKeyframesFailTheFold) {
  for (const char* bad : {R"([{"name":"林照"}])", R"([{"name":"a"},{"name":"b"},{"name":"c"}])"}) {
    SCOPED_TRACE(bad);
    // Clearing the table first makes sure that a failure comes from this row and not from the bad
    // one before it.
    run("DELETE FROM relation_edits");
    edit(bad, c1, "");
    EXPECT_FALSE(fold().has_value());
  }
  run("DELETE FROM relation_edits");
  // The actors are good here, so the failure comes from the basis: "stated" and "inferred" are
  // accepted elsewhere in these tests, "guess" is not.
  edit(actors("林照", lin, "沈砚", shen), c1, "", std::nullopt, R"({"from":{"basis":"guess"}})");
  EXPECT_FALSE(fold().has_value());
}

// The keyframe each change folded: the one its capture before lists and its
// capture after no longer does.
std::vector<std::int64_t> folded_ids(const std::vector<RelationChange>& changes) {
  // Keyframes are compared whole, not by id alone. Each change must hold at least one capture on
  // either side, because front() on an empty vector is undefined.
  std::vector<std::int64_t> ids;
  for (const auto& c : changes)
    for (const auto& e : c.before.front().unresolved)
      if (std::ranges::find(c.after.front().unresolved, e) == c.after.front().unresolved.end())
        ids.push_back(e.id);
  return ids;
}

// A book made by the upgrade steps, as the fold met it there.
class UpgradedBookFoldTest : public ::testing::Test {
 protected:
  StepBook book{51};
  void SetUp() override {
    // The name 林照 is made hard to look up: it is the name of card 1, an alias of that same card,
    // and an alias of the place, card 4. It must still resolve to the one person.
    book.exec(
        "INSERT INTO entities (id, type, name, deleted_at) VALUES (1, 'person', '林照', NULL),"
        " (2, 'person', 'Anna', NULL), (3, 'person', '旧人', '2024-01-01'), (4, 'place', '山门', "
        "NULL),"
        " (5, 'person', '阿秀', NULL), (6, 'person', '阿秀', NULL);"
        "INSERT INTO entity_aliases VALUES (1, '阿照'), (1, '林照'), (4, '林照');"
        "INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (1, '角色定位', ' 男主 ', "
        "0),"
        " (1, '角色定位', '配角', 1), (2, '角色定位', '路人', 0);"
        "INSERT INTO chapters (id, title, sort, content) VALUES (1, 'a', 0, '');");
  }
};

TEST_F(UpgradedBookFoldTest, FoldsResolvableEditsIntoLinksOnce) {
  // Keyframe 1 mixes a bare name with an entityId and folds. Keyframe 2 waits because 无名氏 has no
  // card, and keyframe 3 because 阿照 is an alias of 林照, so both actors are card 1.
  book.exec(
      "INSERT INTO relation_edits (id, actors, chapter_id, label, affinity) VALUES"
      " (1, '[{\"name\":\"林照\"},{\"name\":\"Anna\",\"entityId\":2}]', 1, '师徒', 'close'),"
      " (2, '[{\"name\":\"林照\"},{\"name\":\"无名氏\"}]', 1, '朋友', NULL),"
      " (3, '[{\"name\":\"林照\"},{\"name\":\"阿照\"}]', NULL, '自己', NULL);");
  auto roster = load_person_roster(book.conn, true);
  ASSERT_TRUE(roster.has_value());
  auto folded = align_relation_links(book.conn, **roster);
  ASSERT_TRUE(folded.has_value()) << folded.error().debug();
  EXPECT_EQ(folded_ids(*folded), std::vector<std::int64_t>{1});
  EXPECT_EQ(book.text("SELECT field || ':' || label || ':' || affinity || ':' || from_chapter FROM "
                      "entity_links"),
            "关系:师徒:close:1");
  // The inner query fixes the order of the ids, since group_concat alone does not promise one.
  EXPECT_EQ(book.text("SELECT group_concat(id) FROM (SELECT id FROM relation_edits ORDER BY id)"),
            "2,3");

  // A second keyframe at the same chapter with another label notes it on the link.
  book.exec(
      "INSERT INTO relation_edits (id, actors, chapter_id, label) VALUES"
      " (4, '[{\"name\":\"Anna\"},{\"name\":\"林照\"}]', 1, '仇人')");
  // The roster loaded above can be used again because no card or alias has changed since.
  folded = align_relation_links(book.conn, **roster);
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(folded_ids(*folded), std::vector<std::int64_t>{4});
  EXPECT_EQ(book.text("SELECT label || '|' || timeline_note FROM entity_links"),
            "师徒|关系页曾记为：仇人");
  // Keyframes 2 and 3 are still in the table, but waiting keyframes yield no change, so the list
  // is empty.
  folded = align_relation_links(book.conn, **roster);
  EXPECT_TRUE(folded.has_value() && folded->empty());
}

TEST_F(UpgradedBookFoldTest, MalformedActorsFailTheFold) {
  book.exec("INSERT INTO relation_edits (actors, label) VALUES ('[{\"name\":\"a\"}]', '')");
  auto roster = load_person_roster(book.conn, false);
  EXPECT_FALSE(align_relation_links(book.conn, **roster).has_value());
}

}  // namespace
}  // namespace quillstead::relations
