// The save's checks of a world document against a real book's cards and
// pictures: ranges, limits, the shared id set, each tie, shape and version,
// and card types, including cards deleted or retyped since the stored board.
#include "commands/world/world_checks.h"

#include <gtest/gtest.h>

#include "commands/world/world_fixture.h"
#include "support/fixture_book.h"
#include "world/world_state.h"

namespace quillstead::world::world_checks_test {
namespace {

using ::quillstead::testing::exec_ok;
using world_testing::patched;
using world_testing::world_document;

// An empty text stands for success, so passing and failing cases share one table and one
// comparison.
constexpr std::string_view kPasses = "";

// Runs documents through the two stages of a save's checks, reading and then validating, against
// cards and one picture stored in a fixture book. Most cases start from the same valid document
// and change one thing, so the expected text can be put down to that change. The optional stored
// board stands for what was saved before and lets cards keep the types it used them as.
class WorldChecks : public ::quillstead::testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn, world_testing::kWorldCards);
    // Just img1 is added here, which is why a base that names img2 is refused.
    exec_ok(conn, "INSERT INTO world_images(id,data) VALUES ('img1','data:image/png;base64,AA==')");
  }
  // The failure's text, or "" when the document passes.
  std::string check(const json::Json& value, const json::Json& stored = nullptr) {
    auto doc = read_world_document(value);
    // A document the reader rejects fails the test at once, so a case belongs in the tables below
    // only if its shape can be read and its values are what is wrong.
    EXPECT_TRUE(doc) << (doc ? "" : doc.error());
    if (!doc) return "unreadable";
    auto ok = validate_world_document(*doc, conn, stored);
    return ok ? "" : ok.error().text();
  }
};

TEST_F(WorldChecks, TheFixturePassesAndNothingIsWritten) {
  // SQLite's total_changes() counts the rows inserted, updated or deleted through this connection
  // since it was opened, so an equal count before and after shows that validating wrote nothing
  // through it.
  auto changes = [&] { return db::query_value<std::int64_t>(conn, "SELECT total_changes()"); };
  const auto before = changes();
  EXPECT_EQ(check(world_document()), kPasses);
  EXPECT_EQ(changes(), before);
}

// The patch is a JSON Patch list applied to the fixture document. There, replace needs a path that
// already exists, add can set a missing key, and a path ending in "/-" appends to an array.
struct Case {
  const char* what;
  const char* patch;
  std::string_view text;
};

// Names the case by what it changes, not by the struct's bytes (test listings show it).
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class WorldCheckCases : public WorldChecks, public ::testing::WithParamInterface<Case> {};

TEST_P(WorldCheckCases, GivesItsText) {
  const auto& c = GetParam();
  // No stored board is passed, so these cases judge cards by their present types alone.
  EXPECT_EQ(check(patched(c.patch)), c.text) << c.what;
}

// Limits are tried on both sides where that matters: 8000 by 5120 passes while a width of 999 or a
// height of 5121 fails. The highest seed is 2^53 − 1, the end of the range in which a double holds
// each integer without ambiguity. An image base needs the id of a stored picture and a drawn one
// must not have any. A frame may start at a negative x, but its width must be above zero. An icon
// needs an existing card, and a card takes one icon.
INSTANTIATE_TEST_SUITE_P(
    MapAndBase, WorldCheckCases,
    ::testing::Values(
        Case{"version 3", R"([{"op":"replace","path":"/version","value":3}])", kWorldInvalidText},
        Case{"width 1000..8000, height 640..5120",
             R"([{"op":"replace","path":"/map/width","value":8000},
                 {"op":"replace","path":"/map/height","value":5120}])",
             kPasses},
        Case{"width 999", R"([{"op":"replace","path":"/map/width","value":999}])",
             kWorldInvalidText},
        Case{"height 5121", R"([{"op":"replace","path":"/map/height","value":5121}])",
             kWorldInvalidText},
        Case{"unit of nine characters",
             R"([{"op":"replace","path":"/map/scale/unit","value":"一二三四五六七八九"}])",
             kWorldInvalidText},
        Case{"blank unit", R"([{"op":"replace","path":"/map/scale/unit","value":"  "}])",
             kWorldInvalidText},
        Case{"zero length", R"([{"op":"replace","path":"/map/scale/length","value":0}])",
             kWorldInvalidText},
        Case{"style ink", R"([{"op":"replace","path":"/map/base/style","value":"ink"}])",
             kWorldInvalidText},
        Case{"seed 2^53-1, opacity 0",
             R"([{"op":"replace","path":"/map/base/seed","value":9007199254740991},
                 {"op":"replace","path":"/map/base/opacity","value":0}])",
             kPasses},
        Case{"seed 2^53", R"([{"op":"replace","path":"/map/base/seed","value":9007199254740992}])",
             kWorldInvalidText},
        Case{"seed -2^53",
             R"([{"op":"replace","path":"/map/base/seed","value":-9007199254740992}])",
             kWorldInvalidText},
        Case{"opacity 1.01", R"([{"op":"replace","path":"/map/base/opacity","value":1.01}])",
             kWorldInvalidText},
        Case{"image without imageId",
             R"([{"op":"replace","path":"/map/base/kind","value":"image"}])", kWorldInvalidText},
        Case{"drawn with imageId",
             R"([{"op":"replace","path":"/map/base/imageId","value":"img1"}])", kWorldInvalidText},
        Case{"image stored",
             R"([{"op":"replace","path":"/map/base/kind","value":"image"},
                 {"op":"replace","path":"/map/base/imageId","value":"img1"},
                 {"op":"replace","path":"/map/base/frame",
                  "value":{"x":-5,"y":0,"width":10,"height":10}}])",
             kPasses},
        Case{"image not stored",
             R"([{"op":"replace","path":"/map/base/kind","value":"image"},
                 {"op":"replace","path":"/map/base/imageId","value":"img2"}])",
             kWorldInvalidText},
        Case{"frame of zero width",
             R"([{"op":"replace","path":"/map/base/frame",
                  "value":{"x":0,"y":0,"width":0,"height":10}}])",
             kWorldInvalidText},
        Case{"kind other", R"([{"op":"replace","path":"/map/base/kind","value":"photo"}])",
             kWorldInvalidText},
        Case{"unknown icon", R"([{"op":"replace","path":"/map/icons/0/icon","value":"ship"}])",
             kWorldInvalidText},
        Case{"icon of no card", R"([{"op":"replace","path":"/map/icons/0/entity","value":99}])",
             kWorldInvalidText},
        Case{"two icons for a card",
             R"([{"op":"add","path":"/map/icons/-","value":{"entity":1,"icon":"dot"}}])",
             kWorldInvalidText}));

// Eras, ties, versions and features draw on one set of ids, so a tie may not reuse e2 nor a
// version f3. Lengths differ in unit: the era's when is limited in characters, an id in bytes. A
// version that names an unknown era gets the general text, unlike a tie or feature, whose missing
// era has a text of its own.
INSTANTIATE_TEST_SUITE_P(
    ErasAndIds, WorldCheckCases,
    ::testing::Values(
        Case{"no eras", R"([{"op":"replace","path":"/eras","value":[]}])", kWorldInvalidText},
        Case{"blank era title", R"([{"op":"replace","path":"/eras/1/title","value":" "}])",
             kWorldInvalidText},
        Case{
            "when of 21 characters",
            R"([{"op":"add","path":"/eras/1/when","value":"一二三四五六七八九十一二三四五六七八九十一"}])",
            kWorldInvalidText},
        Case{"id of 81 bytes",
             R"([{"op":"replace","path":"/versions/0/id","value":
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}])",
             kWorldInvalidText},
        Case{"tie id equal to an era id", R"([{"op":"replace","path":"/ties/1/id","value":"e2"}])",
             kWorldInvalidText},
        Case{"version id equal to a feature id",
             R"([{"op":"replace","path":"/versions/0/id","value":"f3"}])", kWorldInvalidText},
        Case{"version of no era", R"([{"op":"replace","path":"/versions/0/era","value":"e9"}])",
             kWorldInvalidText},
        Case{"route of one point",
             R"([{"op":"replace","path":"/versions/0/routes/0/points","value":[[1,1]]}])",
             kWorldInvalidText}));

// Which fields a tie may have depends on its kind. A links tie must have carries, yet the list may
// be empty; what it holds must be items, without repeats, so [] and [4] differ from [1] and [4,4].
// An applies tie to person 6 passes with the target "person" and fails without it. Without until a
// tie runs on, so removing it from the holds tie makes two holders overlap. Eras that exist but
// stand in the wrong order give the general text; an era that does not exist gives kEraGoneText.
INSTANTIATE_TEST_SUITE_P(
    Ties, WorldCheckCases,
    ::testing::Values(
        Case{"cut over [0.5,0.5]", R"([{"op":"replace","path":"/ties/4/span","value":[0.5,0.5]}])",
             kWorldInvalidText},
        Case{"cut by water", R"([{"op":"replace","path":"/ties/4/mode","value":"water"}])",
             kPasses},
        Case{"has with a span",
             R"([{"op":"add","path":"/ties/-","value":{"id":"t9","kind":"has","from":3,"to":4,
                  "source":"ai","since":"e1","span":[0,1]}}])",
             kWorldInvalidText},
        Case{"stance without label", R"([{"op":"remove","path":"/ties/3/label"}])",
             kWorldInvalidText},
        Case{"links without carries", R"([{"op":"remove","path":"/ties/0/carries"}])",
             kWorldInvalidText},
        Case{"links carrying nothing", R"([{"op":"replace","path":"/ties/0/carries","value":[]}])",
             kPasses},
        Case{"links carrying a place", R"([{"op":"replace","path":"/ties/0/carries","value":[1]}])",
             kWorldInvalidText},
        Case{"links carrying an item twice",
             R"([{"op":"replace","path":"/ties/0/carries","value":[4,4]}])", kWorldInvalidText},
        Case{"rules on a holds tie", R"([{"op":"add","path":"/ties/1/rules","value":[5]}])",
             kWorldInvalidText},
        Case{"icon on a holds tie", R"([{"op":"add","path":"/ties/1/icon","value":"flag"}])",
             kWorldInvalidText},
        Case{"applies to a person",
             R"([{"op":"add","path":"/ties/-","value":{"id":"t9","kind":"applies","from":5,"to":6,
                  "source":"author","since":"e1","target":"person"}}])",
             kPasses},
        Case{"applies to a person without target",
             R"([{"op":"add","path":"/ties/-","value":{"id":"t9","kind":"applies","from":5,"to":6,
                  "source":"author","since":"e1"}}])",
             kWorldInvalidText},
        Case{"at with a target",
             R"([{"op":"add","path":"/ties/-","value":{"id":"t9","kind":"at","from":4,"to":1,
                  "source":"author","since":"e1","target":"item"}}])",
             kWorldInvalidText},
        Case{"unknown kind",
             R"([{"op":"add","path":"/ties/-","value":{"id":"t9","kind":"loves","from":3,"to":7,
                  "source":"author","since":"e1"}}])",
             kWorldInvalidText},
        Case{"a tie to itself", R"([{"op":"replace","path":"/ties/3/to","value":3}])",
             kWorldInvalidText},
        Case{"source model", R"([{"op":"replace","path":"/ties/1/source","value":"model"}])",
             kWorldInvalidText},
        Case{"two holders in one era", R"([{"op":"remove","path":"/ties/1/until"}])",
             kWorldInvalidText},
        Case{"since no era", R"([{"op":"replace","path":"/ties/1/since","value":"e9"}])",
             kEraGoneText},
        Case{"until before since",
             R"([{"op":"replace","path":"/ties/1/since","value":"e2"},
                 {"op":"replace","path":"/ties/1/until","value":"e1"}])",
             kWorldInvalidText}));

// The role and shape of a feature decide what it may have. A point takes exactly one position, no
// name and no rules; an area needs more than two positions; a river may not have a ref. The map's
// edge counts as inside: [1000,640] passes and [1001,1] does not. A ref must also suit the role,
// so a route cannot stand for a stance tie, nor a person point for a place. One card may not sit
// on two points within the same era.
INSTANTIATE_TEST_SUITE_P(
    Features, WorldCheckCases,
    ::testing::Values(
        Case{"point of two points",
             R"([{"op":"replace","path":"/features/0/points","value":[[1,1],[2,2]]}])",
             kWorldInvalidText},
        Case{"named point", R"([{"op":"replace","path":"/features/0/name","value":"京城"}])",
             kWorldInvalidText},
        Case{"point outside",
             R"([{"op":"replace","path":"/features/0/points","value":[[1001,1]]}])",
             kWorldInvalidText},
        Case{"point on the edge",
             R"([{"op":"replace","path":"/features/0/points","value":[[1000,640]]}])", kPasses},
        Case{"route on a stance tie",
             R"([{"op":"replace","path":"/features/2/ref","value":{"tie":"t4"}}])",
             kWorldInvalidText},
        Case{"person point on a place",
             R"([{"op":"replace","path":"/features/4/ref","value":{"entity":1}}])",
             kWorldInvalidText},
        Case{"icon on a person point",
             R"([{"op":"add","path":"/features/4/icon","value":"person"}])", kWorldInvalidText},
        Case{"icon on a route line", R"([{"op":"add","path":"/features/2/icon","value":"road"}])",
             kWorldInvalidText},
        Case{"rules on a point", R"([{"op":"add","path":"/features/0/rules","value":[5]}])",
             kWorldInvalidText},
        Case{"area of two points",
             R"([{"op":"replace","path":"/features/3/points","value":[[0,0],[1,1]]}])",
             kWorldInvalidText},
        Case{"river with a ref",
             R"([{"op":"add","path":"/features/-","value":{"id":"f9","shape":"line",
                  "role":"river","points":[[0,0],[9,9]],"name":"","since":"e1",
                  "ref":{"entity":1}}}])",
             kWorldInvalidText},
        Case{"a card on two points in one era",
             R"([{"op":"replace","path":"/features/1/ref","value":{"entity":1}}])",
             kWorldInvalidText},
        Case{"until no era", R"([{"op":"add","path":"/features/3/until","value":"e0"}])",
             kEraGoneText}));

TEST_F(WorldChecks, LimitsCountErasAndShapes) {
  auto doc = world_document();
  // The fixture has two eras, e1 and e2. The loop adds 58 more, e3 to e60, which makes the 60 that
  // still pass; e61 is one too many.
  for (int i = 2; i < 60; ++i)
    doc["eras"].push_back({{"id", "e" + std::to_string(i + 1)},
                           {"title", "后来"},
                           {"weaveFactIds", json::Json::array()}});
  EXPECT_EQ(check(doc), kPasses);
  doc["eras"].push_back({{"id", "e61"}, {"title", "后来"}, {"weaveFactIds", json::Json::array()}});
  EXPECT_EQ(check(doc), kWorldLimitsText);

  doc = world_document();
  // Five features are there already and 295 are added, which gives the permitted 300. The prefix g
  // keeps the new ids apart from the fixture's own.
  for (int i = 5; i < 300; ++i)
    doc["features"].push_back({{"id", "g" + std::to_string(i)},
                               {"shape", "line"},
                               {"role", "river"},
                               {"points", {{0, 0}, {5, 5}}},
                               {"name", ""},
                               {"since", "e1"}});
  EXPECT_EQ(check(doc), kPasses);
  doc["features"].push_back(doc["features"].back());
  // The copied feature needs an id of its own, or the document would also break the rule on shared
  // ids and the limit would not be the sole cause.
  doc["features"].back()["id"] = "g300";
  EXPECT_EQ(check(doc), kWorldLimitsText);
}

TEST_F(WorldChecks, DeletedAndRetypedCardsKeepWhatTheStoredBoardMadeOfThem) {
  const auto stored = world_document();
  // Card 6 is marked as deleted but its row stays, and that is enough for a board that already
  // used it. The changes to the book in this test add up, so the later checks run with this one in
  // force.
  exec_ok(conn, "UPDATE entities SET deleted_at=1 WHERE id=6");
  EXPECT_EQ(check(world_document(), stored), kPasses);

  // Place 2 is now an item: still a place where the stored board used it as one.
  exec_ok(conn, "UPDATE entities SET type='item' WHERE id=2");
  EXPECT_EQ(check(world_document(), stored), kPasses);
  EXPECT_EQ(check(world_document()), kWorldInvalidText);
  // Item 4 was never a place on the stored board.
  auto moved = patched(R"([{"op":"replace","path":"/ties/0/from","value":4}])");
  EXPECT_EQ(check(moved, stored), kWorldInvalidText);

  // With the row itself gone, earlier use no longer helps. The same document and stored board
  // passed before this statement, so the missing row is the one new cause.
  exec_ok(conn, "DELETE FROM entities WHERE id=6");
  EXPECT_EQ(check(world_document(), stored), kWorldInvalidText);
}

TEST_F(WorldChecks, AStoredBoardThatDoesNotReadIsTheOldMapText) {
  auto stored = world_document();
  // The added key makes the stored board unreadable. The new document is valid, yet the check
  // fails, and with a text that differs from the one for bad input.
  stored["map"]["zoom"] = 2;
  EXPECT_EQ(check(world_document(), stored), kOldWorldText);
  EXPECT_EQ(check(world_document(), json::Json::array()), kOldWorldText);
}

TEST(WorldCardHasType, NeedsTheRowAndTheTypeOrAnOldUse) {
  // Card 2 is an item now and was a place before, so it passes as both. Card 9 has an old use but
  // no row, so it passes as nothing: the row is required first, and then either the present type
  // or the old use will do.
  const CardTypes types{{1, "place"}, {2, "item"}};
  const CardUses uses{{2, "place"}, {9, "place"}};
  EXPECT_TRUE(card_has_type(types, uses, 1, "place"));
  EXPECT_FALSE(card_has_type(types, uses, 1, "item"));
  EXPECT_TRUE(card_has_type(types, uses, 2, "place"));
  EXPECT_TRUE(card_has_type(types, uses, 2, "item"));
  EXPECT_FALSE(card_has_type(types, uses, 9, "place"));
}

TEST(WorldCardUses, ByKeyAndRole) {
  auto doc = read_world_document(world_document());
  ASSERT_TRUE(doc);
  // Types come from the document alone, from the part a card plays in it, with no look at the
  // book; that is what later allows a retyped card to be recognised.
  const auto uses = card_uses(*doc);
  for (const CardUse& use : std::initializer_list<CardUse>{
           {5, "rule"}, {2, "place"}, {1, "place"}, {4, "item"}, {3, "faction"}, {6, "person"}})
    EXPECT_TRUE(uses.contains(use)) << use.id << " " << use.type;
  EXPECT_FALSE(uses.contains({6, "place"}));
  // The size counts distinct pairs of card and type. Seven cards with one type apiece give seven,
  // however often the document refers to them.
  EXPECT_EQ(uses.size(), 7u);  // 7 as a faction too
}

}  // namespace
}  // namespace quillstead::world::world_checks_test
