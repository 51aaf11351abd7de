// world_patch through the whole application on a real book: the records a
// step changed applied to the stored board, written as a whole save of the
// result would be, and every refusal leaving the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"
#include "world_fixture.h"

namespace quillstead::commands::world_patch_command_test {
namespace {

using json::Json;
namespace wt = world::world_testing;

constexpr const char* kInvalid = "世界观数据不完整或超出范围，原来的地图和设定都已保留。";
constexpr const char* kStale = "另一个窗口改过地图、设定或推演，未覆盖。请重新读取后核对。";
constexpr const char* kFormat = "地图格式不正确，已保留原图。";
constexpr const char* kLimits =
    "每幅地图最多 300 个形状、600 条关系、60 个时代和 60 份旧样子，请先整理。";

class WorldPatch : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    side(wt::kWorldCards);
    Json s = state();
    Json e = {{"revision", s["revision"]},
              {"stamp", s["stamp"]},
              {"draftStamp", s["draftStamp"]},
              {"world", wt::world_document()},
              {"sim", nullptr}};
    ASSERT_TRUE(call("world_save", {{"edit", e}}).ok);
  }
  Json state() {
    auto a = call("world_read", {{"editor", true}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  static Json edit_of(const Json& from, Json patch) {
    return {{"revision", from["revision"]},
            {"stamp", from["stamp"]},
            {"draftStamp", from["draftStamp"]},
            {"patch", std::move(patch)},
            {"sim", from["sim"]}};
  }
  testing::Answer patch(const Json& edit) { return call("world_patch", {{"edit", edit}}); }
  std::string stored_text() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    auto text = db::query_value<std::string>(*c, "SELECT document FROM world WHERE id=1");
    EXPECT_TRUE(text && *text);
    return text && *text ? **text : "";
  }
  // The patch is refused with `text` and the book keeps every byte.
  void refused(const Json& p, const std::string& text) {
    const std::string before = bytes();
    auto a = patch(edit_of(state(), p));
    EXPECT_FALSE(a.ok) << p.dump();
    EXPECT_EQ(a.value, text) << p.dump();
    EXPECT_EQ(bytes(), before) << p.dump();
  }
  static Json feature(const std::string& id, double x, double y) {
    return {{"id", id},        {"shape", "line"},
            {"role", "river"}, {"points", {{x, y}, {x + 1, y + 1}}},
            {"name", "白河"},  {"since", "e1"}};
  }
};

TEST_F(WorldPatch, PutRemoveAndAddAreStoredAsTheWholeSaveOfTheResult) {
  Json s = state();
  Json moved = s["world"]["features"][1];
  moved["points"] = {{880, 480}};
  Json tie = s["world"]["ties"][3];
  tie["label"] = "和解";
  Json map = s["world"]["map"];
  map["scale"]["unit"] = "公里";
  const Json p = {{"features", {{"put", {moved, feature("f9", 10, 20)}}, {"remove", {"f5"}}}},
                  {"ties", {{"put", {tie}}}},
                  {"map", map}};
  auto a = patch(edit_of(s, p));
  ASSERT_TRUE(a.ok) << a.value.dump();

  Json expected = wt::world_document();
  expected["features"][1] = moved;
  expected["features"].erase(4);
  expected["features"].push_back(feature("f9", 10, 20));
  expected["ties"][3] = tie;
  expected["map"] = map;
  const Json now = state();
  EXPECT_EQ(now["world"], expected);
  EXPECT_EQ(now["revision"], s["revision"].get<int>() + 1);
  EXPECT_EQ(a.value, Json({{"revision", now["revision"]},
                           {"stamp", now["stamp"]},
                           {"draftStamp", now["draftStamp"]}}));
  EXPECT_EQ(stored_text(), json::compact_text(expected));

  // The same records again change nothing: no new revision.
  auto again = patch(edit_of(now, {{"features", {{"put", {moved}}}}}));
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["revision"], now["revision"]);

  // A whole save still works over a patched board.
  Json whole = {{"revision", now["revision"]},
                {"stamp", now["stamp"]},
                {"draftStamp", now["draftStamp"]},
                {"world", wt::world_document()},
                {"sim", nullptr}};
  auto w = call("world_save", {{"edit", whole}, {"stampsOnly", true}});
  ASSERT_TRUE(w.ok) << w.value.dump();
  EXPECT_EQ(state()["world"], wt::world_document());
}

TEST_F(WorldPatch, ABoardWrittenBesideTheKeptOneIsReadAgain) {
  Json s = state();
  ASSERT_TRUE(patch(edit_of(s, {{"features", {{"remove", {"f5"}}}}})).ok);
  // Another connection renames the region under the same revision: the next
  // patch must build on the stored board, not on the one the last patch left.
  side("UPDATE world SET document=json_set(document,'$.features[3].name','北地')");
  s = state();
  Json moved = s["world"]["features"][1];
  moved["points"] = {{880, 480}};
  ASSERT_TRUE(patch(edit_of(s, {{"features", {{"put", {moved}}}}})).ok);
  const Json now = state()["world"];
  ASSERT_EQ(now["features"].size(), 4u);
  EXPECT_EQ(now["features"][1], moved);
  EXPECT_EQ(now["features"][3]["name"], "北地");
}

TEST_F(WorldPatch, TheDraftTravelsWithThePatch) {
  Json s = state();
  Json e = edit_of(s, Json::object());
  e["sim"] = {{"id", "s1"},
              {"version", 1},
              {"change", {{"ops", Json::array()}}},
              {"branches", Json::array()}};
  auto a = patch(e);
  ASSERT_TRUE(a.ok) << a.value.dump();
  const Json now = state();
  EXPECT_EQ(now["sim"], e["sim"]);
  EXPECT_EQ(now["revision"], s["revision"]);
  EXPECT_EQ(a.value["draftStamp"], now["draftStamp"]);
  EXPECT_NE(now["draftStamp"], s["draftStamp"]);
}

TEST_F(WorldPatch, AStaleReadIsRefusedUnchanged) {
  const Json s = state();
  const Json p = {{"features", {{"remove", {"f5"}}}}};
  for (const char* key : {"revision", "stamp", "draftStamp"}) {
    Json e = edit_of(s, p);
    e[key] = e[key].is_number() ? Json(7) : Json("0");
    const std::string before = bytes();
    auto a = patch(e);
    EXPECT_FALSE(a.ok) << key;
    EXPECT_EQ(a.value, kStale) << key;
    EXPECT_EQ(bytes(), before) << key;
  }
  // Another window's save moves the revision on: the page's patch is stale.
  ASSERT_TRUE(patch(edit_of(s, p)).ok);
  auto late = patch(edit_of(s, {{"features", {{"remove", {"f4"}}}}}));
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.value, kStale);
}

TEST_F(WorldPatch, AnInvalidPatchIsRefusedWithTheBookUnchanged) {
  const Json f2 = wt::world_document()["features"][1];
  Json outside = f2;
  outside["points"] = {{5000, 10}};
  Json unknown_key = f2;
  unknown_key["note"] = "x";
  Json no_id = f2;
  no_id.erase("id");
  Json ghost_era = f2;
  ghost_era["since"] = "e9";
  const struct {
    Json patch;
    const char* text;
  } cases[] = {
      {Json::array(), kFormat},
      {{{"eras", Json::array()}}, kFormat},
      {{{"features", {{"put", {f2}}, {"drop", Json::array()}}}}, kFormat},
      {{{"features", {{"put", f2}}}}, kFormat},
      {{{"features", {{"put", {no_id}}}}}, kFormat},
      {{{"features", {{"remove", {"f99"}}}}}, kFormat},
      {{{"features", {{"remove", {"f1", "f1"}}}}}, kFormat},
      {{{"features", {{"put", {f2}}, {"remove", {"f2"}}}}}, kFormat},
      {{{"features", {{"put", {f2, f2}}}}}, kFormat},
      {{{"map", "wide"}}, kFormat},
      {{{"features", {{"put", {unknown_key}}}}}, kFormat},
      {{{"features", {{"put", {outside}}}}}, kInvalid},
      // The road's course names a tie the patch takes away.
      {{{"ties", {{"remove", {"t1"}}}}}, kInvalid},
      {{{"features", {{"put", {ghost_era}}}}}, "这个时代已经不在了，请重新选择。"},
      // An id the document already gives an era.
      {{{"features", {{"put", {feature("e1", 1, 1)}}}}}, kInvalid},
  };
  for (const auto& c : cases) refused(c.patch, c.text);
}

TEST_F(WorldPatch, BoundsAreThoseOfAWholeSave) {
  Json many = Json::array();
  for (int i = 0; i < 296; ++i) many.push_back(feature("n" + std::to_string(i), i, 1));
  // Five shapes and 295 more make 300: the most a board holds.
  Json fits = {{"features", {{"put", Json(many.begin(), many.end() - 1)}}}};
  refused({{"features", {{"put", many}}}}, kLimits);
  ASSERT_TRUE(patch(edit_of(state(), fits)).ok);
  EXPECT_EQ(state()["world"]["features"].size(), 300u);

  // A patch of more records than any board holds is refused before it is read.
  Json too_many = Json::array();
  for (int i = 0; i < 601; ++i) too_many.push_back(std::to_string(i));
  refused({{"ties", {{"remove", too_many}}}}, kFormat);
}

TEST_F(WorldPatch, ABoardNotYetMadeIsSavedWhole) {
  side("DELETE FROM world");
  refused({{"features", {{"put", {feature("f9", 1, 1)}}}}}, kFormat);
  EXPECT_FALSE(call("world_patch", {{"edit", {{"revision", 0}}}}).ok);
}

// A new place: the card travels beside the records, and the patch creates it
// as a whole save would, or writes nothing at all.
class WorldPatchCards : public WorldPatch {
 protected:
  static Json place(const std::string& id, std::int64_t entity) {
    return {{"id", id},
            {"shape", "point"},
            {"role", "place"},
            {"points", {{50, 60}}},
            {"name", ""},
            {"since", "e1"},
            {"ref", {{"entity", entity}}}};
  }
  static Json card(std::int64_t id, const std::string& name) {
    return {{"id", id}, {"type", "place"}, {"name", name}};
  }
  static Json named(const Json& cards, const std::string& name) {
    for (const auto& c : cards)
      if (c["name"] == name) return c;
    return nullptr;
  }
};

TEST_F(WorldPatchCards, ANewPlaceIsCreatedWithItsPointAndTakenBackByUndo) {
  const Json s = state();
  const std::int64_t id = s["nextId"].get<std::int64_t>();
  Json e = edit_of(s, {{"features", {{"put", {place("f9", id)}}}}});
  e["create"] = {card(id, "新城")};
  auto a = patch(e);
  ASSERT_TRUE(a.ok) << a.value.dump();

  const Json now = state();
  EXPECT_EQ(now["revision"], s["revision"].get<int>() + 1);
  EXPECT_EQ(now["nextId"], id + 1);
  EXPECT_EQ(named(now["cards"], "新城")["id"], id);
  EXPECT_EQ(now["world"]["features"].back(), place("f9", id));
  // The answer carries what the page needs of the new cards: list, next id, stamps.
  EXPECT_EQ(a.value, Json({{"cards", now["cards"]},
                           {"draftStamp", now["draftStamp"]},
                           {"nextId", now["nextId"]},
                           {"revision", now["revision"]},
                           {"stamp", now["stamp"]}}));

  // Undo sends the point's removal with the card to take back; redo brings both.
  Json undo = edit_of(now, {{"features", {{"remove", {"f9"}}}}});
  undo["remove"] = {card(id, "新城")};
  auto u = patch(undo);
  ASSERT_TRUE(u.ok) << u.value.dump();
  Json back = state();
  EXPECT_TRUE(named(back["cards"], "新城").is_null());
  EXPECT_EQ(back["world"], wt::world_document());
  Json redo = edit_of(back, {{"features", {{"put", {place("f9", id)}}}}});
  redo["restore"] = {card(id, "新城")};
  ASSERT_TRUE(patch(redo).ok);
  EXPECT_EQ(named(state()["cards"], "新城")["id"], id);
}

TEST_F(WorldPatchCards, ARefusedCreationWritesNothing) {
  const Json s = state();
  const std::int64_t id = s["nextId"].get<std::int64_t>();
  Json outside = place("f9", id);
  outside["points"] = {{5000, 10}};
  const struct {
    Json patch;
    Json create;
    bool stale;
    const char* text;
  } cases[] = {
      // Read before another window changed the board.
      {{{"features", {{"put", {place("f9", id)}}}}}, {card(id, "新城")}, true, kStale},
      // The card is fine, the point is not: no card either.
      {{{"features", {{"put", {outside}}}}}, {card(id, "新城")}, false, kInvalid},
      {{{"features", {{"put", {place("f9", id)}}}}}, {card(id + 1, "新城")}, false, kInvalid},
      {{{"features", {{"put", {place("f9", id)}}}}}, {card(id, "京城")}, false, kInvalid},
      {{{"features", {{"put", {place("f9", id)}}}}}, {card(id, " 新城")}, false, kInvalid},
      // A point whose card the patch does not make.
      {{{"features", {{"put", {place("f9", id)}}}}}, Json::array(), false, kInvalid},
      {{{"features", {{"remove", {"f99"}}}}}, {card(id, "新城")}, false, kFormat},
  };
  for (const auto& c : cases) {
    const std::string before = bytes();
    Json e = edit_of(s, c.patch);
    if (!c.create.empty()) e["create"] = c.create;
    if (c.stale) e["stamp"] = "0";
    auto a = patch(e);
    EXPECT_FALSE(a.ok) << c.patch.dump();
    EXPECT_EQ(a.value, c.text) << c.patch.dump();
    EXPECT_EQ(bytes(), before) << c.patch.dump();
  }
  EXPECT_EQ(state()["nextId"], id);
}

TEST_F(WorldPatchCards, AnUndoOfACardTheAuthorChangedIsRefused) {
  const Json s = state();
  const std::int64_t id = s["nextId"].get<std::int64_t>();
  Json e = edit_of(s, {{"features", {{"put", {place("f9", id)}}}}});
  e["create"] = {card(id, "新城")};
  ASSERT_TRUE(patch(e).ok);
  side("UPDATE entities SET notes='北方的城' WHERE name='新城'");
  Json undo = edit_of(state(), {{"features", {{"remove", {"f9"}}}}});
  undo["remove"] = {card(id, "新城")};
  const std::string before = bytes();
  auto u = patch(undo);
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.value, "新建的卡又有了改动，不能连同地图一起撤销。");
  EXPECT_EQ(bytes(), before);
}

}  // namespace
}  // namespace quillstead::commands::world_patch_command_test
