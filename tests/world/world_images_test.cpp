// The sweep of pictures the board no longer names, on a real book: what it
// keeps, what it removes, and that it never guesses: any text of the stored
// rows keeps a picture, and a row that is not JSON keeps all of them.
#include "world/world_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_book.h"

namespace quillstead::world {
namespace {

using testing::exec_ok;

class WorldImages : public testing::FixtureBook {
 protected:
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    EXPECT_TRUE(db::for_each_row(conn, "SELECT id FROM world_images ORDER BY id",
                                 [&](const db::Statement& row) { out.push_back(row.text(0)); }));
    return out;
  }
};

TEST_F(WorldImages, KeepsEveryPictureTheStoredRowsName) {
  struct Case {
    const char* what;
    const char* document;  // nullptr: no world row
    const char* draft;     // nullptr: no draft row
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"no board", nullptr, nullptr, {}},
      {"the base names one", R"({"map":{"base":{"imageId":"b"}}})", nullptr, {"b"}},
      {"a null board", "null", nullptr, {}},
      {"named anywhere, escaped", R"({"eras":[{"title":"\u0061"}]})", nullptr, {"a"}},
      {"named by the draft", "null", R"({"id":"c","note":["a"]})", {"a", "c"}},
      {"named as a key", R"({"c":1})", nullptr, {"c"}},
      {"a board with a key twice", R"({"x":"a","x":"b"})", nullptr, {"a", "b"}},
      {"a draft with a key twice", "null", R"({"id":"c","id":"s"})", {"c"}},
      {"a board that is not JSON", "{oops", nullptr, {"a", "b", "c"}},
      {"a draft that is not JSON", R"({"map":{"base":{"imageId":"b"}}})", "[1,", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    // The columns' json_valid checks are off: rows that older files or other
    // programs may have left.
    exec_ok(conn,
            "PRAGMA ignore_check_constraints=1; DELETE FROM world; DELETE FROM world_sims;"
            "DELETE FROM world_images;"
            "INSERT INTO world_images VALUES('a','x'),('b','y'),('c','z')");
    if (c.document) {
      ASSERT_TRUE(db::execute(conn, "INSERT INTO world VALUES(1,1,?1)", std::string(c.document)));
    }
    if (c.draft) {
      ASSERT_TRUE(db::execute(conn, "INSERT INTO world_sims VALUES('s',?1)", std::string(c.draft)));
    }
    auto removed = sweep_unnamed_world_images(conn);
    ASSERT_TRUE(removed) << c.what;
    EXPECT_EQ(*removed, 3 - c.kept.size()) << c.what;
    EXPECT_EQ(ids(), c.kept) << c.what;
  }
  // Without pictures it only reads.
  exec_ok(conn, "DELETE FROM world_images");
  EXPECT_EQ(sweep_unnamed_world_images(conn).value_or(99), 0u);
}

}  // namespace
}  // namespace quillstead::world
