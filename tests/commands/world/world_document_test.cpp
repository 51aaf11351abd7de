// Reading the world document into its records: defaults of missing keys,
// and every form or type fault that makes the whole document unreadable.
#include "commands/world/world_document.h"

#include <gtest/gtest.h>

#include "commands/world/world_fixture.h"
#include "world/world_state.h"

namespace quillstead::world::world_document_test {
namespace {

using world_testing::patched;
using world_testing::world_document;

// The fixture writes some optional keys out as null and leaves others away, so this one read
// covers both forms. The rows are picked by index, which ties these checks to the order of the
// lists in kWorldDocument.
TEST(WorldDocumentRead, TheFullDocumentReadsIntoItsRecords) {
  auto doc = read_world_document(world_document());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->version, 4);
  EXPECT_EQ(doc->map.width, 1000u);
  ASSERT_TRUE(doc->map.scale);
  EXPECT_EQ(doc->map.scale->unit, "里");
  // The fixture writes the opacity as the integer 1, so a whole number is accepted where a
  // fraction may stand. The reverse does not hold: a width of 1000.0 is refused below.
  EXPECT_EQ(doc->map.base.opacity, 1.0);
  EXPECT_FALSE(doc->map.base.image_id);
  ASSERT_EQ(doc->map.icons.size(), 1u);
  // The second era, e2, leaves out both when and start. A missing when becomes the empty text and
  // a missing start stays unset.
  EXPECT_EQ(doc->eras[1].when, "");
  EXPECT_FALSE(doc->eras[1].start);
  EXPECT_EQ(doc->eras[1].weave_fact_ids, std::vector<std::string>{"w1"});
  const Tie& road = doc->ties[0];
  EXPECT_EQ(road.carries, std::vector<std::int64_t>{4});
  EXPECT_EQ(road.rules, std::vector<std::int64_t>{5});
  EXPECT_EQ(doc->ties[1].until, "e2");
  // The second tie, t2, has neither key, yet the results differ: rules becomes an empty list,
  // while carries stays unset. The same split shows in the Rows cases, where null is accepted for
  // carries and refused for rules.
  EXPECT_TRUE(doc->ties[1].rules.empty());
  EXPECT_FALSE(doc->ties[1].carries);
  EXPECT_EQ(doc->ties[4].span, (Point{0, 1}));
  EXPECT_EQ(doc->features[4].points, (std::vector<Point>{{120.0, 45.5}}));
  // The reference holds either a card or a tie, and std::get throws when it holds the other one,
  // so a wrong choice between them fails the test as well.
  EXPECT_EQ(std::get<CardRef>(*doc->features[0].ref).entity, 1);
  EXPECT_EQ(std::get<RoadRef>(*doc->features[2].ref).tie, "t1");
  EXPECT_FALSE(doc->versions[0].sim);
  // This is the form tie_key gives the road t1, which runs from 2 to 1: the smaller card number
  // comes first, then the mode.
  EXPECT_EQ(doc->versions[0].routes[0].key, "links:1-2:road");
}

struct Case {
  const char* what;
  // JSON Patch operations against kWorldDocument. Replace and remove need a path that already
  // exists, so a case that sets a key the fixture leaves out, such as rules on t2, has to use add.
  const char* patch;
  bool reads;
};

// Keys and Rows below both feed this one suite, so a case needs no more than an entry in either
// table.
class WorldDocumentCases : public ::testing::TestWithParam<Case> {};

TEST_P(WorldDocumentCases, ReadOrRefusedWhole) {
  const auto& c = GetParam();
  // The fixture is parsed anew for each case, so no patch can affect another case.
  auto doc = read_world_document(patched(c.patch));
  // The error exists only when the read failed, hence the choice before it is added to the
  // message. It shows why a document that should have read was refused.
  EXPECT_EQ(doc.has_value(), c.reads) << c.what << (doc ? "" : ": " + doc.error());
}

// A default stands in for a missing key, not for null: icons may be absent but not null, and when
// behaves alike. Integers must be written as integers, so 1000.0 is refused although its value is
// whole. Signs depend on the field: start takes -4, width refuses -1. Version 3 reads, so the
// reader does not insist on the fixture's 4, while 256, one past the largest unsigned 8-bit
// number, is refused. An undeclared key spoils the document at the root, in the map, in an era or
// in a tie, even when its value is null.
INSTANTIATE_TEST_SUITE_P(
    Keys, WorldDocumentCases,
    ::testing::Values(
        Case{"no scale, no icons", R"([{"op":"remove","path":"/map/scale"},
              {"op":"remove","path":"/map/icons"}])",
             true},
        Case{"icons null", R"([{"op":"replace","path":"/map/icons","value":null}])", false},
        Case{"no imageId, no frame", R"([{"op":"remove","path":"/map/base/imageId"},
              {"op":"remove","path":"/map/base/frame"}])",
             true},
        Case{"when null", R"([{"op":"replace","path":"/eras/0/when","value":null}])", false},
        Case{"start 1.5", R"([{"op":"replace","path":"/eras/0/start","value":1.5}])", false},
        Case{"start -4", R"([{"op":"replace","path":"/eras/0/start","value":-4}])", true},
        Case{"no weaveFactIds", R"([{"op":"remove","path":"/eras/0/weaveFactIds"}])", false},
        Case{"weaveFactIds null",
             R"([{"op":"replace","path":"/eras/0/weaveFactIds","value":null}])", false},
        Case{"no base", R"([{"op":"remove","path":"/map/base"}])", false},
        Case{"no kind", R"([{"op":"remove","path":"/map/base/kind"}])", false},
        Case{"no seed", R"([{"op":"remove","path":"/map/base/seed"}])", false},
        Case{"width 1000.0", R"([{"op":"replace","path":"/map/width","value":1000.0}])", false},
        Case{"width 1200.5", R"([{"op":"replace","path":"/map/width","value":1200.5}])", false},
        Case{"width -1", R"([{"op":"replace","path":"/map/width","value":-1}])", false},
        Case{"version 3", R"([{"op":"replace","path":"/version","value":3}])", true},
        Case{"version 256", R"([{"op":"replace","path":"/version","value":256}])", false},
        Case{"no versions", R"([{"op":"remove","path":"/versions"}])", false},
        Case{"zoom in map", R"([{"op":"add","path":"/map/zoom","value":2}])", false},
        Case{"note in an era", R"([{"op":"add","path":"/eras/0/note","value":"x"}])", false},
        Case{"note null in a tie", R"([{"op":"add","path":"/ties/1/note","value":null}])", false},
        Case{"extra root key", R"([{"op":"add","path":"/extra","value":[]}])", false}));

// Reading settles form and type, not sense: a negative card number and an empty list of points
// both read. The number above i64 is 2^63, one more than a signed 64-bit integer holds. A point
// must be exactly two numbers. A ref may be null or missing, but an object must carry exactly one
// of entity and tie. Ties inside a version refuse undeclared keys as those of the board do. An
// icon may also be an array of its values in order, entity then icon, with none left out.
INSTANTIATE_TEST_SUITE_P(
    Rows, WorldDocumentCases,
    ::testing::Values(
        Case{"rules null", R"([{"op":"add","path":"/ties/1/rules","value":null}])", false},
        Case{"carries null", R"([{"op":"replace","path":"/ties/0/carries","value":null}])", true},
        Case{"until null", R"([{"op":"replace","path":"/ties/1/until","value":null}])", true},
        Case{"no since", R"([{"op":"remove","path":"/ties/1/since"}])", false},
        Case{"from 3.0", R"([{"op":"replace","path":"/ties/1/from","value":3.0}])", false},
        Case{"from text", R"([{"op":"replace","path":"/ties/1/from","value":"3"}])", false},
        Case{"from -3", R"([{"op":"replace","path":"/ties/1/from","value":-3}])", true},
        Case{"from above i64",
             R"([{"op":"replace","path":"/ties/1/from","value":9223372036854775808}])", false},
        Case{"empty points", R"([{"op":"replace","path":"/features/0/points","value":[]}])", true},
        Case{"one number", R"([{"op":"replace","path":"/features/0/points","value":[[1]]}])",
             false},
        Case{"three numbers", R"([{"op":"replace","path":"/features/0/points","value":[[1,2,3]]}])",
             false},
        Case{"text element", R"([{"op":"replace","path":"/features/0/points","value":[[1,"2"]]}])",
             false},
        Case{"span of three", R"([{"op":"replace","path":"/ties/4/span","value":[0,0.5,1]}])",
             false},
        Case{"ref null", R"([{"op":"replace","path":"/features/0/ref","value":null}])", true},
        Case{"ref missing", R"([{"op":"remove","path":"/features/0/ref"}])", true},
        Case{"ref with both keys",
             R"([{"op":"replace","path":"/features/0/ref","value":{"entity":1,"tie":"t1"}}])",
             false},
        Case{"ref empty", R"([{"op":"replace","path":"/features/0/ref","value":{}}])", false},
        Case{"ref entity text",
             R"([{"op":"replace","path":"/features/0/ref","value":{"entity":"7"}}])", false},
        Case{"ref tie number", R"([{"op":"replace","path":"/features/2/ref","value":{"tie":5}}])",
             false},
        Case{"version without routes", R"([{"op":"remove","path":"/versions/0/routes"}])", false},
        Case{"version without ties", R"([{"op":"remove","path":"/versions/0/ties"}])", false},
        Case{"a version's tie with a note",
             R"([{"op":"add","path":"/versions/0/ties/0",
                  "value":{"id":"x","kind":"has","from":3,"to":4,"source":"ai","since":"e1",
                           "note":1}}])",
             false},
        Case{"icon as an array", R"([{"op":"replace","path":"/map/icons/0","value":[1,"town"]}])",
             true},
        Case{"icon array too short", R"([{"op":"replace","path":"/map/icons/0","value":[1]}])",
             false}));

// A parsed JSON object holds a key once, so a repetition can only be noticed while reading the
// text. That is why this test goes through the text readers and not through patched.
TEST(WorldDocumentRead, FromTextARepeatedKeyIsRefusedAtAnyDepth) {
  const std::string text = json::compact_text(world_document());
  ASSERT_TRUE(read_world_document_text(text));
  std::string twice = text;
  // The search relies on the compact text having no space after the colon. It finds t2, the first
  // holds tie, and 14 is the length of the text being replaced, so the key now stands twice inside
  // one tie.
  twice.replace(twice.find(R"("kind":"holds")"), 14, R"("kind":"holds","kind":"holds")");
  EXPECT_FALSE(read_world_document_text(twice));
  EXPECT_FALSE(read_world_ties_text(twice));
  EXPECT_TRUE(read_world_map_text(text));
  auto eras = read_world_eras_text(text);
  ASSERT_TRUE(eras);
  EXPECT_EQ(eras->size(), 2u);
  EXPECT_EQ(read_world_features_text(text)->size(), 5u);
  EXPECT_EQ(read_world_versions_text(text)->size(), 1u);
  // The list of versions has no default here either: a text without that key is refused, not read
  // as an empty list.
  EXPECT_FALSE(read_world_versions_text(R"({"map":{}})"));
  // One stray character after a complete document is enough to refuse it.
  EXPECT_FALSE(read_world_document_text(text + "x"));
}

TEST(WorldTieKey, ByKind) {
  struct KeyCase {
    const char* kind;
    std::int64_t from, to;
    std::optional<std::string> mode;
    const char* key;
  };
  // Links, cut and stance ignore direction and put the smaller number first, so 17 to 3 gives
  // 3-17. Yields keeps from before to, as 8-5 shows. Holds is keyed by its to end alone and at by
  // its from end alone, so two holders of one place share a key. The mode separates a road from a
  // waterway between the same places; a cut without a mode still ends in the colon.
  const KeyCase cases[] = {
      {"links", 17, 3, "water", "links:3-17:water"},
      {"links", 17, 3, "road", "links:3-17:road"},
      {"cut", 3, 17, std::nullopt, "cut:3-17:"},
      {"holds", 5, 9, std::nullopt, "holds:9"},
      {"at", 8, 2, std::nullopt, "at:8"},
      {"has", 5, 8, std::nullopt, "has:5-8"},
      {"yields", 8, 5, std::nullopt, "yields:8-5"},
      {"stance", 9, 4, std::nullopt, "stance:4-9"},
  };
  for (const auto& c : cases) {
    Tie tie;
    tie.kind = c.kind;
    tie.from = c.from;
    tie.to = c.to;
    tie.mode = c.mode;
    EXPECT_EQ(tie_key(tie), c.key) << c.kind;
  }
}

TEST(WorldTieEnds, AppliesTakesItsTargetAndUnknownKindsHaveNone) {
  Tie tie;
  tie.kind = "applies";
  // With no target set, the second end of an applies tie is a place.
  EXPECT_EQ(tie_end_types(tie), (std::pair<std::string_view, std::string_view>{"rule", "place"}));
  tie.target = "person";
  EXPECT_EQ(tie_end_types(tie).second, "person");
  // The target is still person from the step above, but a kind that is not known gives two empty
  // names whatever the target says.
  tie.kind = "rules";
  EXPECT_EQ(tie_end_types(tie), (std::pair<std::string_view, std::string_view>{"", ""}));
}

TEST(WorldEraRange, PositionsFollowTheListOrder) {
  // Only the ids are filled in, since the positions are found from the ids and their order in the
  // list.
  auto eras = [](std::initializer_list<const char*> ids) {
    std::vector<Era> out;
    for (auto id : ids) {
      Era era;
      era.id = id;
      out.push_back(era);
    }
    return out;
  };
  auto abcd = eras({"A", "B", "C", "D"});
  // The second number is one past the last era of the span: from B until D covers positions 1 and
  // 2, and D itself is outside.
  EXPECT_EQ(*era_range(abcd, "B", "D"), (std::pair<std::size_t, std::size_t>{1, 3}));
  // Without an end the span runs to the end of the list, so the second number is the list's size,
  // 4.
  EXPECT_EQ(*era_range(abcd, "C", std::nullopt), (std::pair<std::size_t, std::size_t>{2, 4}));
  // Reordered, the same span holds nowhere.
  auto range = era_range(eras({"A", "D", "B", "C"}), "B", "D");
  // D now stands at 1 and B at 2, so the end comes before the start. Both eras exist, which is why
  // the error is the general one and not that of a missing era.
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error().text(), kWorldInvalidText);
  auto gone = era_range(abcd, "X", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), kEraGoneText);
  // A missing end era is reported in the same way as a missing start era.
  EXPECT_EQ(era_range(abcd, "A", "Z").error().text(), kEraGoneText);
}

}  // namespace
}  // namespace quillstead::world::world_document_test
