// The kept versions' routes taken apart from a board's compact text: the
// rest as it would be written without them, and the routes by version.
#include "world/world_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"

namespace quillstead::world::world_routes_test {
namespace {

using json::Json;

// The functions under test read only text without spare whitespace, so hand-written documents are
// parsed and dumped first.
std::string compact(const char* text) { return Json::parse(text).dump(); }

// The brackets and escaped quotes inside strings would mislead a scan that merely counts brackets.
// The "routes" under "z" and the bare 7 among the versions must both survive, and a version
// holding nothing but routes becomes {}.
TEST(WorldRoutesText, TheRestIsTheDocumentWithoutEachVersionsRoutes) {
  struct Case {
    const char* document;
  };
  const Case cases[] = {
      {R"({"version":4})"},
      {R"({"versions":[]})"},
      {R"({"versions":[{"id":"v1","routes":[{"key":"a","points":[[1,2.5]]}],"ties":[]}]})"},
      // Routes first, last and alone in their version; a version without any.
      {R"({"a":"}]\"[{","versions":[{"routes":[],"z":1},{"id":"v\"2","routes":[[["]"]]]},)"
       R"({"routes":[]},{"id":"v4"},7],"z":{"routes":[1]}})"},
  };
  for (const auto& c : cases) {
    const std::string text = compact(c.document);
    // The expected text is made the slow way, by erasing the key from the parsed document, so it
    // shares no scanning code with the function under test.
    Json expected = Json::parse(text);
    if (expected.contains("versions"))
      for (auto& v : expected["versions"])
        if (v.is_object()) v.erase("routes");
    auto lean = world_text_without_routes(text);
    ASSERT_TRUE(lean) << text;
    EXPECT_EQ(*lean, expected.dump()) << text;
  }
  // The text of a missing board is accepted although it is not an object; it passes through
  // unchanged and has no routes.
  EXPECT_EQ(world_text_without_routes("null"), "null");
}

// Ids and routes come back as raw JSON text, so an id keeps its quotes and escapes. A version
// lacking either one is left out, as are the number 5 and the board's own top-level "routes".
TEST(WorldRoutesText, RoutesAreFoundByVersionInDocumentOrder) {
  const std::string text =
      compact(R"({"versions":[{"id":"v1","routes":[{"key":"k","points":[[1,2]]}]},{"id":"v2"},)"
              R"({"routes":[]},{"id":"v\"3","routes":[]},5],"routes":[9]})");
  auto found = world_version_routes(text);
  ASSERT_TRUE(found);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& v : *found) got.emplace_back(v.id, v.routes);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {R"("v1")", R"([{"key":"k","points":[[1,2]]}])"}, {R"("v\"3")", "[]"}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(world_version_routes("null")->size(), 0u);
}

// Both functions must refuse the same inputs: empty or cut-off text, something after the closing
// brace, spaces around a colon, and values that are not objects.
TEST(WorldRoutesText, TextNotOfThatFormIsNotSplit) {
  for (const char* bad : {"", "[]", "{", R"({"versions":[{"routes":[1})", R"({"a":1}x)",
                          R"({"a" : 1})", R"({"versions":[{"id":"v1"})", "7"}) {
    EXPECT_FALSE(world_text_without_routes(bad)) << bad;
    EXPECT_FALSE(world_version_routes(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillstead::world::world_routes_test
