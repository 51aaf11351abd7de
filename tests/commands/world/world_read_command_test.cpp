// world_read through the whole application on a real book: both forms of
// the answer, with and without a stored board and draft, and its refusals.
#include <gtest/gtest.h>

#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

using json::Json;

// The draft stamp answered for a book that has no draft; a row that cannot be read must not give
// this value.
constexpr const char* kDigestOfNull =
    "74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b";

class WorldRead : public testing::BookCommandsTest {
 protected:
  // A discarded value stands for leaving the argument out, because null is itself a value the
  // tests send.
  testing::Answer read(const Json& editor) {
    Json extra = Json::object();
    if (!editor.is_discarded()) extra["editor"] = editor;
    return call("world_read", extra);
  }
  Json view(const Json& editor) {
    auto a = read(editor);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
};

TEST_F(WorldRead, ABookWithoutABoard) {
  const auto sect = create("faction", "青云门");
  // A card exists, yet without a board the reduced form gives an empty list and an empty stamp.
  const Json reduced = {
      {"cards", Json::array()}, {"revision", 0}, {"stamp", ""}, {"world", nullptr}};
  EXPECT_EQ(view(Json(Json::value_t::discarded)), reduced);
  EXPECT_EQ(view(nullptr), reduced);
  EXPECT_EQ(view(false), reduced);

  // The editing form lists the cards and stamps them even with no board, which is what the first
  // world_save has to send back.
  const Json editing = view(true);
  EXPECT_TRUE(editing["world"].is_null());
  EXPECT_EQ(editing["revision"], 0);
  ASSERT_EQ(editing["cards"].size(), 1u);
  EXPECT_EQ(editing["cards"][0]["id"], sect);
  EXPECT_EQ(editing["stamp"].get<std::string>().size(), 64u);
  EXPECT_TRUE(editing["sim"].is_null());
  EXPECT_EQ(editing["draftStamp"], kDigestOfNull);
  // The next id is one above the highest id in the book.
  EXPECT_EQ(editing["nextId"], sect + 1);
}

TEST_F(WorldRead, ANullBoardKeepsItsRevision) {
  // A row holding JSON null differs from no row: both answer a null world, but the row keeps its
  // revision of 5 where a missing one gives 0.
  side("INSERT INTO world(id,revision,document) VALUES (1,5,'null')");
  EXPECT_EQ(view(false)["revision"], 5);
  EXPECT_TRUE(view(false)["world"].is_null());
  EXPECT_EQ(view(true)["revision"], 5);
}

TEST_F(WorldRead, TheReducedViewDropsTheKeptVersions) {
  const auto place = create("place", "京城");
  // A document this sparse is still answered, so reading does not demand the complete form of a
  // map.
  side(R"(INSERT INTO world(id,revision,document) VALUES (1,3,
         '{"version":4,"map":{"width":1000},"versions":[{"id":"v1"}]}'))");
  const Json reduced = view(false);
  // The list is emptied, not removed, so a reader finds an array under this key in either form.
  EXPECT_EQ(reduced["world"]["versions"], Json::array());
  EXPECT_EQ(reduced["world"]["map"]["width"], 1000);
  EXPECT_EQ(reduced["revision"], 3);
  EXPECT_EQ(reduced["cards"][0]["id"], place);
  const Json editing = view(true);
  EXPECT_EQ(editing["world"]["versions"], Json::array({{{"id", "v1"}}}));
  // Both forms hash the same cards.
  EXPECT_EQ(reduced["stamp"], editing["stamp"]);

  // A board that never had the key gets an empty list as well.
  side(R"(UPDATE world SET document='{"version":4}')");
  EXPECT_EQ(view(false)["world"], Json({{"version", 4}, {"versions", Json::array()}}));
}

TEST_F(WorldRead, LiveCardsLiveParentsAndTheNextIdAboveDeletedOnes) {
  // Say the ids are 1, 2 and 3. With 1 and 3 deleted, card 2 is the one listed, its parent reads
  // as null because that parent is gone, and the next id is still 4, since deleted rows keep their
  // ids taken.
  const auto parent = create("place", "东海");
  const auto child = create("place", "蓬莱");
  const auto top = create("item", "珠");
  side("UPDATE entities SET parent_id=" + std::to_string(parent) +
       " WHERE id=" + std::to_string(child));
  side("UPDATE entities SET deleted_at=1 WHERE id IN (" + std::to_string(parent) + "," +
       std::to_string(top) + ")");
  // The reduced form lists cards only when a board exists, so the loop over both forms needs this
  // row.
  side("INSERT INTO world(id,revision,document) VALUES (1,1,'{}')");
  for (bool editor : {false, true}) {
    const Json answer = view(editor);
    ASSERT_EQ(answer["cards"].size(), 1u) << editor;
    EXPECT_EQ(answer["cards"][0], Json({{"aliases", Json::array()},
                                        {"id", child},
                                        {"name", "蓬莱"},
                                        {"parentId", nullptr},
                                        {"source", "manual"},
                                        {"type", "place"}}));
  }
  EXPECT_EQ(view(true)["nextId"], top + 1);
}

TEST_F(WorldRead, TheDraftStampIsOverTheCompactSortedDraft) {
  // The row has spaces and puts b before a. Parsed and written out again it becomes
  // {"a":"推","b":[1,2]}, the very text stored further down, so both rows must give one stamp.
  side(R"(INSERT INTO world_sims(id,draft) VALUES ('s1','{ "b" : [1, 2],  "a" : "推" }'))");
  const Json editing = view(true);
  EXPECT_EQ(editing["sim"], Json({{"a", "推"}, {"b", {1, 2}}}));
  const auto compact = view(true)["draftStamp"];
  side(R"(UPDATE world_sims SET draft='{"a":"推","b":[1,2]}')");
  EXPECT_EQ(view(true)["draftStamp"], compact);
  EXPECT_NE(compact, kDigestOfNull);
}

// The column takes any JSON, a key twice included; the board must still open.
TEST_F(WorldRead, ADraftThatDoesNotReadIsNoDraftStampedOverItsBytes) {
  side(R"(INSERT INTO world_sims(id,draft) VALUES ('s','{"a":1,"a":2}'))");
  // Compared at the end of the test: reading must not repair or rewrite the bad row.
  const std::string before = bytes();
  for (bool editor : {false, true}) EXPECT_TRUE(read(editor).ok) << editor;
  // The draft shows as null while its stamp differs from that of no draft, so a page can tell the
  // two apart by the stamp.
  const Json editing = view(true);
  EXPECT_TRUE(editing["sim"].is_null());
  // SHA-256 of the stored bytes {"a":1,"a":2}.
  EXPECT_EQ(editing["draftStamp"],
            "1c53ee0df7b12fd4d65b976120c7fa6b847dc41dffd7f0331c3237a1ceab1756");
  EXPECT_EQ(bytes(), before);
}

TEST_F(WorldRead, Refusals) {
  struct Case {
    const char* what;
    const char* sql;
    bool editor;
    const char* text;
  };
  const Case cases[] = {
      {"a board with a key twice",
       R"(INSERT INTO world(id,revision,document) VALUES (1,1,'{"a":1,"a":2}'))", false,
       "地图无法读取，请检查书籍备份。"},
      {"a board that is a list", "INSERT INTO world(id,revision,document) VALUES (1,1,'[1]')",
       false, "地图无法读取，请检查书籍备份。"},
      {"a board that is a list, editing",
       "INSERT INTO world(id,revision,document) VALUES (1,1,'[1]')", true,
       "地图无法读取，请检查书籍备份。"},
  };
  for (const auto& c : cases) {
    // Every case inserts row 1 of the board, so the one before it has to go first.
    side("DELETE FROM world; DELETE FROM world_sims");
    side(c.sql);
    // Taken after the bad row is in place, so the comparison covers the read and not the set-up.
    const auto before = bytes();
    auto a = read(c.editor);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.value, c.text) << c.what;
    EXPECT_EQ(bytes(), before) << c.what;
  }

  // The different third argument makes the call count as meant for a work or draft that is no
  // longer the open one.
  auto other_draft = call("world_read", {{"editor", true}}, 2);
  EXPECT_EQ(other_draft.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // Null passed as false earlier, but a string is not converted; the error has to name the
  // argument.
  auto wrong = call("world_read", {{"editor", "yes"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.value.get<std::string>().find("editor"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::commands
