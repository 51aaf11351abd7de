// A board drawn before its kept versions' routes are read: world_read_board
// answers the editing context without them, world_read_routes answers them
// with the revision they belong to, and no save or patch made meanwhile can
// drop them from the stored board.
#include <gtest/gtest.h>

#include <string>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"
#include "world_fixture.h"

namespace quillstead::commands::world_routes_command_test {
namespace {

using json::Json;
namespace wt = world::world_testing;

constexpr const char* kFormat = "地图格式不正确，已保留原图。";

// Starts each test from a saved board with two kept versions, so a test can tell whether the
// routes of one were lost or given to the other.
class WorldRoutes : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    side(wt::kWorldCards);
    Json world = wt::world_document();
    // Copying the first version keeps the second valid; the new id and points make its routes
    // distinguishable.
    Json second = world["versions"][0];
    second["id"] = "v2";
    second["routes"][0]["points"] = {{120, 100}, {500, 300}, {900, 500}};
    world["versions"].push_back(second);
    // The cards were inserted before this read, so its stamp already covers them and the save is
    // not stale.
    ASSERT_TRUE(call("world_save", {{"edit", edit_of(full(), world)}}).ok);
  }
  Json answer(const std::string& name, const Json& args = Json::object()) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << a.value.dump();
    return a.value;
  }
  Json full() { return answer("world_read", {{"editor", true}}); }
  // Takes the revision and stamps from one read and the world from the caller, so a changed world
  // can be sent against the state it was based on. The draft goes back unchanged.
  static Json edit_of(const Json& from, Json world) {
    return {{"revision", from["revision"]},
            {"stamp", from["stamp"]},
            {"draftStamp", from["draftStamp"]},
            {"world", std::move(world)},
            {"sim", from["sim"]}};
  }
  // Reads the column itself, past the commands, since the board read hides the very routes these
  // tests look for. Missing text becomes JSON null, so the comparison fails instead of the parse.
  Json stored() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    auto text = db::query_value<std::string>(*c, "SELECT document FROM world WHERE id=1");
    EXPECT_TRUE(text && *text);
    return Json::parse(text && *text ? **text : "null");
  }
};

TEST_F(WorldRoutes, TheBoardReadLeavesOutOnlyTheRoutesAndTheRouteReadAnswersThem) {
  const Json whole = full();
  // The expected answer is the full read minus one key per version. Comparing the whole object
  // also proves that the revision, stamps, cards and draft are the same in both reads.
  Json lean = whole;
  for (auto& v : lean["world"]["versions"]) v.erase("routes");
  EXPECT_EQ(answer("world_read_board"), lean);

  const Json routes = answer("world_read_routes");
  EXPECT_EQ(routes["revision"], whole["revision"]);
  ASSERT_EQ(routes["versions"].size(), 2u);
  // The versions come in the order of the board, with their id and routes and no other key.
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& kept = whole["world"]["versions"][i];
    EXPECT_EQ(routes["versions"][i], Json({{"id", kept["id"]}, {"routes", kept["routes"]}}));
  }
  const Json one = answer("world_read_routes", {{"versionId", "v2"}});
  EXPECT_EQ(one["versions"], Json::array({routes["versions"][1]}));
  // An unknown id gives an empty list, while an id of the wrong type is an error.
  EXPECT_EQ(answer("world_read_routes", {{"versionId", "v9"}})["versions"], Json::array());
  EXPECT_FALSE(call("world_read_routes", {{"versionId", 2}}).ok);
}

TEST_F(WorldRoutes, WithoutABoardBothReadsAnswerNone) {
  // With the row gone the routes answer has revision 0 and an empty list, so a page needs no
  // special case for a new book.
  side("DELETE FROM world");
  EXPECT_TRUE(answer("world_read_board")["world"].is_null());
  EXPECT_EQ(answer("world_read_routes"), Json({{"revision", 0}, {"versions", Json::array()}}));
}

TEST_F(WorldRoutes, ASaveFromTheBoardReadKeepsTheStoredRoutes) {
  const Json before = stored();
  Json board = answer("world_read_board");
  // This world has no routes in its versions, which is how a page would send it before they are
  // read.
  Json world = board["world"];
  world["features"][1]["points"] = {{880, 480}};
  // Without the flag a version without routes is refused as before, and nothing is written.
  const std::string bytes_before = bytes();
  auto refused = call("world_save", {{"edit", edit_of(board, world)}, {"stampsOnly", true}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, kFormat);
  EXPECT_EQ(bytes(), bytes_before);

  // The same edit passes once keepRoutes is set: the stored routes are filled in by the save. It
  // can reuse the old stamps because the refused attempt changed nothing.
  auto saved = call("world_save",
                    {{"edit", edit_of(board, world)}, {"stampsOnly", true}, {"keepRoutes", true}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // The expected document is the earlier one with the moved feature, so a lost or altered route
  // would show as a difference.
  Json expected = before;
  expected["features"][1]["points"] = {{880, 480}};
  EXPECT_EQ(stored(), expected);
  // The routes follow the revision of the new save, even though their content did not change.
  EXPECT_EQ(answer("world_read_routes")["revision"], saved.value["revision"]);
}

TEST_F(WorldRoutes, AKeptVersionTheBookDoesNotHaveIsRefused) {
  Json board = answer("world_read_board");
  Json world = board["world"];
  // Nothing is stored under v9 to take routes from, so the whole save is refused; storing the
  // version without them would lose data.
  world["versions"][1]["id"] = "v9";
  const std::string bytes_before = bytes();
  auto refused = call("world_save", {{"edit", edit_of(board, world)}, {"keepRoutes", true}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, kFormat);
  EXPECT_EQ(bytes(), bytes_before);
}

TEST_F(WorldRoutes, APatchFromTheBoardReadKeepsTheStoredRoutes) {
  const Json before = stored();
  Json board = answer("world_read_board");
  // The patch puts a complete feature, so the old one is copied and then changed; its other fields
  // stay.
  Json moved = board["world"]["features"][1];
  moved["points"] = {{880, 480}};
  // The patch names features alone and needs no keepRoutes flag, since versions it does not
  // mention stay as stored.
  auto patched = call("world_patch", {{"edit",
                                       {{"revision", board["revision"]},
                                        {"stamp", board["stamp"]},
                                        {"draftStamp", board["draftStamp"]},
                                        {"patch", {{"features", {{"put", {moved}}}}}},
                                        {"sim", nullptr}}}});
  ASSERT_TRUE(patched.ok) << patched.value.dump();
  Json expected = before;
  // The put feature keeps its place in the list: index 1 before and after.
  expected["features"][1] = moved;
  EXPECT_EQ(stored(), expected);
}

}  // namespace
}  // namespace quillstead::commands::world_routes_command_test
