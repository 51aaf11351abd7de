// world_save and world_image through the whole application on a real book:
// the stale check, the cards a save makes, undoes and redoes, the document,
// the draft and the picture, and that a refused save leaves the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"
#include "support/book_commands.h"
#include "world_fixture.h"

namespace quillstead::commands::world_save_command_test {
namespace {

using json::Json;
namespace wt = world::world_testing;

constexpr const char* kInvalid = "世界观数据不完整或超出范围，原来的地图和设定都已保留。";
constexpr const char* kStale = "另一个窗口改过地图、设定或推演，未覆盖。请重新读取后核对。";
constexpr const char* kTouched = "新建的卡又有了改动，不能连同地图一起撤销。";
constexpr const char* kFormat = "地图格式不正确，已保留原图。";
constexpr const char* kPng = "data:image/png;base64,";

Json sim_draft(const std::string& id = "s1") {
  return {{"id", id},
          {"version", 1},
          {"change", {{"ops", Json::array()}}},
          {"branches", Json::array()},
          {"title", "若是渡口失守"}};
}

class WorldSave : public testing::BookCommandsTest {
 protected:
  Json state() {
    auto a = call("world_read", {{"editor", true}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // An edit against `from` that sends its world and sim unchanged.
  static Json edit_of(const Json& from) {
    return {{"revision", from["revision"]},
            {"stamp", from["stamp"]},
            {"draftStamp", from["draftStamp"]},
            {"world", from["world"]},
            {"sim", from["sim"]}};
  }
  testing::Answer save(const Json& edit, bool stamps_only = false) {
    Json args = {{"edit", edit}};
    if (stamps_only) args["stampsOnly"] = true;
    return call("world_save", std::move(args));
  }
  Json saved(const Json& edit) {
    auto a = save(edit);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The save fails with `text` and the book file keeps every byte.
  void refused(const Json& edit, const std::string& text) {
    const std::string before = bytes();
    auto a = save(edit);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, text) << edit.dump().substr(0, 300);
    EXPECT_EQ(bytes(), before);
  }
  static Json card(std::int64_t id, const std::string& type, const std::string& name) {
    return {{"id", id}, {"type", type}, {"name", name}};
  }
};

TEST_F(WorldSave, FirstSaveRepeatAndBackToNoMap) {
  side(wt::kWorldCards);
  Json s = state();
  ASSERT_EQ(s["revision"], 0);
  Json e = edit_of(s);
  e["world"] = wt::world_document();
  s = saved(e);
  EXPECT_EQ(s["revision"], 1);
  EXPECT_EQ(s["world"], wt::world_document());
  EXPECT_EQ(s, state());

  // The same state again writes nothing.
  const std::string before = bytes();
  EXPECT_EQ(saved(edit_of(s)), s);
  EXPECT_EQ(bytes(), before);

  e = edit_of(s);
  e["world"] = nullptr;
  s = saved(e);
  EXPECT_EQ(s["revision"], 2);
  EXPECT_TRUE(s["world"].is_null());
  EXPECT_EQ(s["cards"].size(), 7u);
}

TEST_F(WorldSave, APageHoldingWhatItSentGetsTheStampsAloneUnlessCardsChanged) {
  side(wt::kWorldCards);
  Json e = edit_of(state());
  e["world"] = wt::world_document();
  e["sim"] = sim_draft();
  auto small_answer = save(e, true);
  ASSERT_TRUE(small_answer.ok) << small_answer.value.dump();
  const Json small = small_answer.value;
  const Json now = state();
  EXPECT_EQ(small, Json({{"revision", now["revision"]},
                         {"stamp", now["stamp"]},
                         {"draftStamp", now["draftStamp"]}}));
  EXPECT_EQ(now["revision"], 1);
  EXPECT_EQ(now["sim"], sim_draft());

  // A stale one is refused as a whole save is.
  auto stale = save(e, true);
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, kStale);

  // Cards made: the page needs the new list, so the whole state comes back.
  Json made = edit_of(now);
  made["create"] = {card(now["nextId"], "place", "新渡口")};
  auto full = save(made, true);
  ASSERT_TRUE(full.ok) << full.value.dump();
  EXPECT_EQ(full.value, state());
  EXPECT_EQ(full.value["cards"].size(), now["cards"].size() + 1);

  EXPECT_FALSE(call("world_save", {{"edit", edit_of(full.value)}, {"stampsOnly", "yes"}}).ok);
}

TEST_F(WorldSave, AStaleReadIsRefused) {
  side(wt::kWorldCards);
  Json e = edit_of(state());
  e["world"] = wt::world_document();
  const Json fresh = edit_of(saved(e));
  struct Case {
    const char* key;
    Json value;
  };
  const std::vector<Case> cases = {
      {"revision", 0}, {"stamp", std::string(64, '0')}, {"draftStamp", std::string(64, '0')}};
  for (const auto& c : cases) {
    Json stale = fresh;
    stale[c.key] = c.value;
    refused(stale, kStale);
  }
  // Another window's card note changes the stamp.
  side("UPDATE entities SET notes='x' WHERE id=1");
  refused(fresh, kStale);
}

TEST_F(WorldSave, NewCardsFollowTheRules) {
  const auto old = create("place", "京城");
  const auto gone = create("place", "旧城");
  side("UPDATE entities SET deleted_at=1 WHERE id=" + std::to_string(gone));
  const Json s = state();
  const std::int64_t next = s["nextId"];
  ASSERT_EQ(next, gone + 1);
  ASSERT_NE(old, 0);
  const std::string eighty = std::string(3 * 26, 'a') + "地图";  // 80 characters
  struct Case {
    std::vector<Json> cards;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{card(next + 1, "place", "甲"), card(next, "item", "乙")}, false},  // out of order
      {{card(next, "place", "甲"), card(next + 2, "item", "乙")}, false},  // a gap
      {{card(next, "place", "京城")}, false},
      {{card(next, "place", "甲"), card(next + 1, "rule", "甲")}, false},
      {{card(next, "place", "甲 ")}, false},
      {{card(next, "place", "")}, false},
      {{card(next, "place", eighty + "a")}, false},
      {{card(next, "person", "甲")}, false},
      {{card(next, "other", "甲")}, false},
      {{card(next, "faction", eighty), card(next + 1, "place", "旧城")}, true},
  };
  for (const auto& c : cases) {
    Json e = edit_of(s);
    e["create"] = c.cards;
    if (!c.ok) {
      refused(e, kInvalid);
      continue;
    }
    const Json after = saved(e);
    ASSERT_EQ(after["cards"].size(), 3u);
    EXPECT_EQ(after["nextId"], next + 2);
    EXPECT_EQ(after["revision"], 0);
    EXPECT_NE(after["stamp"], s["stamp"]);
  }
}

TEST_F(WorldSave, UndoAndRedoOnlyOfUntouchedCards) {
  side(wt::kWorldCards);
  Json s = state();
  Json made = card(8, "place", "新港");
  Json e = edit_of(s);
  e["create"] = Json::array({made});
  e["world"] =
      wt::patched(R"([{"op":"add","path":"/map/icons/-","value":{"entity":8,"icon":"port"}}])");
  const Json with_card = saved(e);
  ASSERT_EQ(with_card["cards"].size(), 8u);

  // Undo: the earlier document, the card removed.
  e = edit_of(with_card);
  e["world"] = nullptr;
  e["remove"] = Json::array({made});
  const Json undone = saved(e);
  EXPECT_EQ(undone["cards"].size(), 7u);
  // Removing it again, or restoring a live card, is refused.
  e = edit_of(undone);
  e["remove"] = Json::array({made});
  refused(e, kTouched);
  e = edit_of(undone);
  e["restore"] = Json::array({card(1, "place", "京城")});
  refused(e, kTouched);

  // Redo brings it back.
  e = edit_of(undone);
  e["world"] = with_card["world"];
  e["restore"] = Json::array({made});
  const Json redone = saved(e);
  EXPECT_EQ(redone["cards"].size(), 8u);
  EXPECT_EQ(redone["revision"], 3);

  // Any change the author made since blocks the undo.
  const std::vector<std::string> touches = {
      "UPDATE entities SET notes='港口' WHERE id=8",
      "INSERT INTO entity_aliases(entity_id,alias) VALUES(8,'港')",
      "UPDATE entities SET parent_id=1 WHERE id=8",
      "UPDATE entities SET parent_id=8 WHERE id=2",
      "UPDATE entities SET name='新港口' WHERE id=8",
  };
  for (const auto& touch : touches) {
    side("SAVEPOINT t");
    side(touch);
    const Json now = state();
    e = edit_of(now);
    e["world"] = nullptr;
    e["remove"] = Json::array({made});
    refused(e, kTouched);
    EXPECT_EQ(state(), now) << touch;
    side("DELETE FROM entity_aliases WHERE entity_id=8");
    side("UPDATE entities SET notes='',name='新港',parent_id=NULL WHERE id IN (2,8)");
  }
}

TEST_F(WorldSave, UndoAndRedoTakeBackOnlyCardsTheBoardMade) {
  side(wt::kWorldCards);  // card 6 is a person named in the text, never on the board
  const auto listed = create("place", "西城");
  const auto gone = create("item", "旧剑");
  ASSERT_TRUE(call("delete_entity", {{"entityId", gone}}).ok);
  const auto made_id = gone + 1;
  const Json made = card(made_id, "place", "新港");
  Json e = edit_of(state());
  e["create"] = Json::array({made});
  saved(e);
  // A second card of the board that the author deleted through the card list.
  const Json deleted_there = card(made_id + 1, "item", "铜镜");
  e = edit_of(state());
  e["create"] = Json::array({deleted_there});
  saved(e);
  ASSERT_TRUE(call("delete_entity", {{"entityId", made_id + 1}}).ok);
  // A third one that the board's undo deleted, and the author brought back
  // and deleted again through the card list.
  const Json relisted = card(made_id + 2, "rule", "宵禁令");
  e = edit_of(state());
  e["create"] = Json::array({relisted});
  e = edit_of(saved(e));
  e["remove"] = Json::array({relisted});
  saved(e);
  ASSERT_TRUE(call("restore_entity", {{"entityId", made_id + 2}}).ok);
  ASSERT_TRUE(call("delete_entity", {{"entityId", made_id + 2}}).ok);

  struct Case {
    const char* what;
    const char* list;
    Json card;
  };
  const std::vector<Case> forged = {
      {"a person never on the board", "remove", card(6, "person", "林远")},
      {"a board type made in the card list", "remove", card(listed, "place", "西城")},
      {"a card the author deleted", "restore", card(gone, "item", "旧剑")},
      {"a board card the author deleted", "restore", deleted_there},
      {"a board card the author deleted again", "restore", relisted},
      {"the board's card under another name", "remove", card(made_id, "place", "西城")},
      {"the board's card under another type", "remove", card(made_id, "item", "新港")},
      {"the board's live card brought back", "restore", made},
  };
  for (const auto& c : forged) {
    e = edit_of(state());
    e[c.list] = Json::array({c.card});
    refused(e, kTouched);
    EXPECT_EQ(state()["cards"].size(), 9u) << c.what;
  }

  // The board's own card goes and comes back, as often as the page asks.
  for (int round = 0; round < 2; ++round) {
    e = edit_of(state());
    e["remove"] = Json::array({made});
    EXPECT_EQ(saved(e)["cards"].size(), 8u);
    e = edit_of(state());
    e["restore"] = Json::array({made});
    EXPECT_EQ(saved(e)["cards"].size(), 9u);
  }
  // Taken back once, a second use of the same step is refused.
  e = edit_of(state());
  e["remove"] = Json::array({made});
  const Json removed = saved(e);
  e = edit_of(removed);
  e["remove"] = Json::array({made});
  refused(e, kTouched);
  e = edit_of(removed);
  e["restore"] = Json::array({made});
  saved(e);

  // Another row under the board card's id (the book's cards cleared and made
  // anew) is not the board's.
  const std::string id = std::to_string(made_id);
  side("UPDATE entities SET created_at='2001-01-01T00:00:00Z' WHERE id=" + id);
  e = edit_of(state());
  e["remove"] = Json::array({made});
  refused(e, kTouched);
  // Neither is any card of a book that keeps no record of the board's cards,
  // as books from before it was kept.
  side("UPDATE entities SET created_at=(SELECT json_extract(value,'$.\"" + id +
       "\".created') FROM meta WHERE key='world_board_cards') WHERE id=" + id);
  auto reader = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(reader);
  const std::string record =
      **db::query_text(*reader, "SELECT value FROM meta WHERE key='world_board_cards'");
  reader->close();
  side("DELETE FROM meta WHERE key='world_board_cards'");
  e = edit_of(state());
  e["remove"] = Json::array({made});
  refused(e, kTouched);
  side("INSERT INTO meta(key,value) VALUES('world_board_cards','" + record + "')");
  e = edit_of(state());
  e["remove"] = Json::array({made});
  e = edit_of(saved(e));
  e["restore"] = Json::array({made});
  saved(e);

  // Touched since: refused as before.
  side("UPDATE entities SET notes='港口' WHERE id=" + id);
  e = edit_of(state());
  e["remove"] = Json::array({made});
  refused(e, kTouched);
}

TEST_F(WorldSave, DocumentLimitsAndForm) {
  side(wt::kWorldCards);
  const Json s = state();
  Json e = edit_of(s);
  e["world"] = {{"pad", std::string(16'000'000, 'a')}};
  refused(e, kInvalid);                                       // too long: never read
  e["world"] = {{"pad", std::string(16'000'000 - 10, 'a')}};  // exactly 16,000,000 bytes
  ASSERT_EQ(e["world"].dump().size(), 16'000'000u);
  refused(e, kFormat);  // within the limit, so it is read and refused as a document
  e["world"] = wt::patched(R"([{"op":"add","path":"/note","value":1}])");
  refused(e, kFormat);
  e["world"] = wt::patched(R"([{"op":"replace","path":"/map/width","value":999}])");
  refused(e, kInvalid);
  // The kept text is the page's document in compact sorted form.
  e["world"] = wt::world_document();
  saved(e);
  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(c);
  auto text = db::query_text(*c, "SELECT document FROM world");
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, wt::world_document().dump());
}

TEST_F(WorldSave, TheDraftIsCheckedAndReplaced) {
  const Json s = state();
  auto with = [](Json draft, const char* ptr, Json value) {
    if (value.is_discarded())
      draft.erase(std::string(ptr + 1));
    else
      draft[Json::json_pointer(ptr)] = value;
    return draft;
  };
  const std::vector<Json> bad = {
      with(sim_draft(), "/version", 2),
      with(sim_draft(), "/version", 1.5),
      with(sim_draft(), "/id", std::string(81, 'a')),
      with(sim_draft(), "/id", "   "),
      with(sim_draft(), "/id", 7),
      with(sim_draft(), "/branches", Json(Json::value_t::discarded)),
      with(sim_draft(), "/change/ops", Json::object()),
      with(sim_draft(), "/pad", std::string(1'000'000, 'a')),
      Json::array(),
  };
  for (const auto& draft : bad) {
    Json e = edit_of(s);
    e["sim"] = draft;
    refused(e, kInvalid);
  }
  Json e = edit_of(s);
  e["sim"] = sim_draft(std::string(80, 'a'));
  Json one = saved(e);
  EXPECT_EQ(one["sim"], sim_draft(std::string(80, 'a')));
  EXPECT_NE(one["draftStamp"], s["draftStamp"]);
  EXPECT_EQ(one, state());  // the answer is what a fresh read gives
  e = edit_of(one);
  e["sim"] = sim_draft("s2");
  one = saved(e);
  e = edit_of(one);
  e["sim"] = nullptr;
  const Json none = saved(e);
  EXPECT_EQ(none["draftStamp"], s["draftStamp"]);
  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(c);
  EXPECT_EQ(*db::query_value<std::int64_t>(*c, "SELECT COUNT(*) FROM world_sims"), 0);
}

TEST_F(WorldSave, ADraftWithAKeyTwiceGivesWayToASaveOnItsStamp) {
  side(wt::kWorldCards);
  side(R"(INSERT INTO world_sims(id,draft) VALUES ('sim-1',
      '{"id":"sim-1","id":"sim-2","version":1,"change":{"ops":[]},"branches":[]}'))");
  const Json s = state();
  EXPECT_TRUE(s["sim"].is_null());
  // SHA-256 of the stored bytes, so that no earlier read matches it.
  EXPECT_EQ(s["draftStamp"], "147c037aba119d143286e70fd2bc6c11d2af0f5f8912d1154aed9967832d2f47");

  Json stale = edit_of(s);
  stale["draftStamp"] = "74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b";
  stale["sim"] = sim_draft();
  refused(stale, kStale);

  // A map edit on this read goes through and leaves the draft row alone.
  Json e = edit_of(s);
  e["world"] = wt::world_document();
  const Json mapped = saved(e);
  EXPECT_EQ(mapped["draftStamp"], s["draftStamp"]);
  EXPECT_EQ(mapped, state());

  e = edit_of(mapped);
  e["sim"] = sim_draft("s2");
  const Json drafted = saved(e);
  EXPECT_EQ(drafted["sim"], sim_draft("s2"));
  EXPECT_EQ(drafted, state());
  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(c);
  EXPECT_EQ(*db::query_value<std::int64_t>(*c, "SELECT COUNT(*) FROM world_sims"), 1);
  EXPECT_EQ(**db::query_text(*c, "SELECT id FROM world_sims"), "s2");
  c->close();

  // A stored draft that is JSON but not an object is no draft either.
  side(R"(UPDATE world_sims SET draft='[{"id":"s2"}]')");
  const Json listed = state();
  EXPECT_TRUE(listed["sim"].is_null());
  EXPECT_EQ(listed["draftStamp"],
            "e057ce10a31adf763bd6a271e4af62d3fa57ffbf4af08ab808c37e76c769e580");
  e = edit_of(listed);
  e["sim"] = sim_draft("s3");
  EXPECT_EQ(saved(e)["sim"], sim_draft("s3"));
  EXPECT_EQ(state()["sim"], sim_draft("s3"));
}

TEST_F(WorldSave, APictureTravelsWithItsDocument) {
  side(wt::kWorldCards);
  const Json s = state();
  auto doc_naming = [](const std::string& id) {
    return wt::patched(R"([{"op":"replace","path":"/map/base","value":{"kind":"image",
        "style":"sketch","seed":7,"imageId":")" +
                       id + R"(","frame":{"x":0,"y":0,"width":1000,"height":640},"opacity":1}}])");
  };
  // The longest PNG data URL within 12,000,000 bytes, and the next longer one.
  const std::string full = wt::png_url_of_size(11'999'998);
  ASSERT_EQ(full.size(), 11'999'998u);
  const std::string tiny = wt::kTinyPngUrl;
  const std::string png = wt::png_file(8, 8);
  struct Case {
    Json image;
    Json world;
  };
  const std::vector<Case> bad = {
      {{{"id", "p1"}, {"data", wt::png_url_of_size(12'000'002)}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", "data:image/jpeg;base64," + wt::base64(png)}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", "data:image/png;base64" + wt::base64(png)}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", tiny}}, doc_naming("p2")},
      {{{"id", "p1"}, {"data", tiny}}, wt::world_document()},
      {{{"id", "  "}, {"data", tiny}}, doc_naming("  ")},
      {{{"id", std::string(81, 'p')}, {"data", tiny}}, doc_naming(std::string(81, 'p'))},
      // Behind the prefix: a picture, strictly encoded, or nothing is stored.
      {{{"id", "p1"}, {"data", wt::png_url("not a picture")}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", std::string(kPng)}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", std::string(kPng) + "AAAA"}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", std::string(kPng) + "%%%%"}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", tiny.substr(0, tiny.size() - 2)}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", wt::png_url(png.substr(0, png.size() - 12))}}, doc_naming("p1")},
      {{{"id", "p1"}, {"data", wt::png_url(wt::png_file(2601, 8))}}, doc_naming("p1")},
  };
  for (const auto& c : bad) {
    Json e = edit_of(s);
    e["world"] = c.world;
    e["image"] = c.image;
    refused(e, kInvalid);
  }
  // A document naming a picture that was never stored fails its check.
  Json e = edit_of(s);
  e["world"] = doc_naming("p1");
  refused(e, kInvalid);

  e["image"] = {{"id", "p1"}, {"data", full}};
  const Json after = saved(e);
  EXPECT_EQ(after["revision"], 1);
  auto got = call("world_image", {{"id", "p1"}});
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.value, full);

  // The same id again breaks the key and rolls the whole save back.
  e = edit_of(after);
  e["world"] = doc_naming("p1");
  e["world"]["eras"][0]["title"] = "换了";
  e["image"] = {{"id", "p1"}, {"data", tiny}};
  e["sim"] = sim_draft();
  const std::string before = bytes();
  auto dup = save(e);
  EXPECT_FALSE(dup.ok);
  EXPECT_EQ(dup.value, kInvalid);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(state(), after);

  auto unknown = call("world_image", {{"id", "p9"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "地图无法读取，请检查书籍备份。");
  EXPECT_FALSE(call("world_image", {{"id", "p1"}}, 2).ok);
}

TEST_F(WorldSave, PicturesNoLongerNamedGoWhenTheBookIsOpenedAgain) {
  side(wt::kWorldCards);
  auto doc_naming = [](const std::string& id) {
    Json doc = wt::world_document();
    doc["map"]["base"] = {{"kind", "image"},
                          {"style", "sketch"},
                          {"seed", 7},
                          {"imageId", id},
                          {"frame", {{"x", 0}, {"y", 0}, {"width", 1000}, {"height", 640}}},
                          {"opacity", 1}};
    return doc;
  };
  auto pictures = [&] {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    std::vector<std::string> ids;
    (void)db::for_each_row(*c, "SELECT id FROM world_images ORDER BY id",
                           [&](const db::Statement& row) { ids.push_back(row.text(0)); });
    return ids;
  };
  auto open = [&] {
    auto a = app.call("main", "open_book", {{"path", book.string()}});
    EXPECT_TRUE(a.ok) << a.value.dump();
  };
  auto reopen = [&] {
    EXPECT_TRUE(app.call("main", "close_book", Json::object()).ok);
    open();
  };
  // Five backgrounds, each replacing the one before.
  Json s = state();
  for (int i = 1; i <= 5; ++i) {
    const std::string id = "p" + std::to_string(i);
    Json e = edit_of(s);
    e["world"] = doc_naming(id);
    e["image"] = {{"id", id}, {"data", wt::png_url(wt::png_file(8, 8, 40 + i))}};
    s = saved(e);
  }
  // The page's undo may still go back to any of them while the book is open,
  // and opening the open book again keeps that page.
  const std::vector<std::string> all = {"p1", "p2", "p3", "p4", "p5"};
  EXPECT_EQ(pictures(), all);
  open();
  EXPECT_EQ(pictures(), all);

  // What a stored row names cannot be told when it is not JSON: nothing goes.
  side("PRAGMA ignore_check_constraints=1; INSERT INTO world_sims(id,draft) VALUES ('s','{oops')");
  reopen();
  EXPECT_EQ(pictures(), all);
  // A failed sweep keeps every picture and the book opens all the same.
  side(
      "DELETE FROM world_sims; CREATE TRIGGER keep BEFORE DELETE ON world_images "
      "BEGIN SELECT RAISE(ABORT,'kept'); END");
  reopen();
  EXPECT_EQ(pictures(), all);
  EXPECT_TRUE(state()["world"] == doc_naming("p5"));
  side("DROP TRIGGER keep");

  // Any text of the draft counts as a name too, even in a draft that does not
  // read as one for its key twice: the sweep never guesses.
  Json e = edit_of(state());
  e["sim"] = sim_draft("p3");
  saved(e);
  side(R"(INSERT INTO world_sims(id,draft) VALUES ('t','{"id":"p2","id":"t"}'))");
  reopen();
  EXPECT_EQ(pictures(), (std::vector<std::string>{"p2", "p3", "p5"}));
  side("DELETE FROM world_sims WHERE id='t'");
  reopen();
  EXPECT_EQ(pictures(), (std::vector<std::string>{"p3", "p5"}));
  const Json after = state();
  EXPECT_EQ(after["world"], doc_naming("p5"));
  auto got = call("world_image", {{"id", "p5"}});
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.value, wt::png_url(wt::png_file(8, 8, 45)));

  // With nothing to remove, opening leaves the file as it was.
  const std::string before = bytes();
  reopen();
  EXPECT_EQ(bytes(), before);
}

}  // namespace
}  // namespace quillstead::commands::world_save_command_test
