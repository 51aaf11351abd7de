// The world board's card edit through the whole application on a real book:
// a notes edit, a rename with picks and its undo, and refusals that leave
// the file byte for byte as it was.
#include <gtest/gtest.h>

#include "json/value.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::rows_of;

// Sets up two chapters that mention 青云门 three times, then a faction card of that name and a person
// card. Tests read the stored card, send it back as the expected one with the wanted changes, and
// compare the answer with the chapter texts and the mention index read straight from the book. SQL
// run through side() stands for changes made outside the command.
class WorldCard : public testing::BookCommandsTest {
 protected:
  std::int64_t sect = 0;
  std::int64_t hero = 0;

  // The chapters first, so that creating the cards indexes them.
  void SetUp() override {
    testing::BookCommandsTest::SetUp();
    side(
        "DELETE FROM chapters;"
        "INSERT INTO chapters(id,volume_id,title,sort,content) VALUES "
        "(10,1,'第一章',0,'青云门弟子下山。\n青云门在东。'),(11,1,'第二章',1,'他拜入青云门。')");
    sect = create("faction", "青云门");
    // Created after the faction, so this is the highest card id, which the check of nextId relies
    // on.
    hero = create("person", "林远");
  }
  Json card(std::int64_t id) { return call("get_entity", {{"entityId", id}}).value; }
  // Builds the object form of an edit. Notes left out are sent as an empty string, not omitted, so
  // an edit states the whole card and not a difference.
  Json edit(const Json& expected, const std::string& name, const Json& aliases, Json picks,
            const Json& undo = nullptr, const std::string& notes = "") {
    return {{"expected", expected}, {"name", name},   {"notes", notes},
            {"aliases", aliases},   {"picks", picks}, {"undo", undo}};
  }
  testing::Answer send(const Json& e) { return call("world_card", {{"edit", e}}); }
  std::vector<std::string> texts() {
    return rows_of(book, "SELECT content FROM chapters WHERE id IN (10,11) ORDER BY id");
  }
  // Gives the faction's index rows as "chapter|start|end". Offsets count characters from 0 with
  // the end excluded: in chapter 10 the second 青云门 follows eight characters and a line feed, so it
  // is "10|9|12".
  std::vector<std::string> mentions() {
    return rows_of(book,
                   "SELECT chapter_id,start_offset,end_offset FROM mentions WHERE entity_id=" +
                       std::to_string(sect) + " ORDER BY chapter_id,start_offset");
  }
};

TEST_F(WorldCard, NotesAloneLeaveTextsAliasesAndIndex) {
  side("DELETE FROM mentions WHERE chapter_id=11");  // a rebuild would bring it back
  const auto before = mentions();
  // The name is sent with spaces around it. It is trimmed before the comparison, so this is no
  // rename: no undo comes back and the index is not rebuilt.
  auto a = send(edit(card(sect), " 青云门 ", Json::array(), Json::array(), nullptr, "正道魁首"));
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["card"]["notes"], "正道魁首");
  EXPECT_TRUE(a.value["undo"].is_null());
  EXPECT_EQ(a.value["skipped"], Json::array());
  EXPECT_EQ(mentions(), before);
  EXPECT_EQ(a.value["state"]["nextId"], hero + 1);
  EXPECT_EQ(a.value["state"]["cards"].size(), 2u);
  EXPECT_EQ(a.value["state"]["stamp"].get<std::string>().size(), 64u);
  // Card, undo, skipped and state make up the whole answer; a further field would fail here.
  EXPECT_EQ(a.value.size(), 4u);
}

TEST_F(WorldCard, RenamesThePickedPlacesAndUndoesThem) {
  const auto seen = card(sect);
  // Five aliases go in and two come out: "  青门 " is trimmed, the single character 青 is dropped,
  // the second 青门 is a duplicate and 天剑宗 equals the new name. The picks leave out the 青云门 at
  // offset 9 of chapter 10, which therefore keeps the old name.
  auto renamed = send(
      edit(seen, "天剑宗", {"  青门 ", "青", "青门", "天剑宗", "云门"},
           Json::array({{{"chapterId", 10}, {"start", 0}}, {{"chapterId", 11}, {"start", 3}}})));
  ASSERT_TRUE(renamed.ok) << renamed.value.dump();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"天剑宗弟子下山。\n青云门在东。", "他拜入天剑宗。"}));
  EXPECT_EQ(renamed.value["card"]["name"], "天剑宗");
  EXPECT_EQ(renamed.value["card"]["aliases"], Json({"青门", "云门"}));
  // The board state is read after the writes, inside the same transaction.
  EXPECT_EQ(renamed.value["state"]["cards"][1]["name"], "天剑宗");
  EXPECT_EQ(renamed.value["state"]["cards"][1]["aliases"], Json({"青门", "云门"}));
  const auto& undo = renamed.value["undo"];
  ASSERT_EQ(undo["chapters"].size(), 2u);
  EXPECT_EQ(undo["from"], "青云门");
  EXPECT_EQ(undo["to"], "天剑宗");
  // The snapshots hold the texts from before the rename, one for each chapter that was changed.
  EXPECT_EQ(rows_of(book,
                    "SELECT chapter_id,content FROM snapshots WHERE reason='rename' "
                    "ORDER BY chapter_id"),
            (std::vector<std::string>{"10|青云门弟子下山。\n青云门在东。", "11|他拜入青云门。"}));
  // Rebuilt: the new name, and the alias 云门 inside the unpicked 青云门.
  EXPECT_EQ(mentions(), (std::vector<std::string>{"10|0|3", "10|10|12", "11|3|6"}));

  // The page's undo: the returned card expected, the old name, the kept undo.
  auto undone = send(edit(renamed.value["card"], "青云门", Json::array(), Json::array(), undo));
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"青云门弟子下山。\n青云门在东。", "他拜入青云门。"}));
  // The whole card is compared, so the aliases must be gone too. The undo request itself sends the
  // empty alias list that the card had at first.
  EXPECT_EQ(undone.value["card"], seen);
  EXPECT_TRUE(undone.value["undo"].is_null());
  EXPECT_EQ(undone.value["skipped"], Json::array());
  // With the alias 云门 gone, the unpicked place is indexed by the full name again, from 9 and not
  // from 10.
  EXPECT_EQ(mentions(), (std::vector<std::string>{"10|0|3", "10|9|12", "11|3|6"}));
}

TEST_F(WorldCard, AnUndoLeavesAChapterEditedSinceAndNamesIt) {
  auto renamed = send(
      edit(card(sect), "天剑宗", Json::array(),
           Json::array({{{"chapterId", 10}, {"start", 0}}, {{"chapterId", 11}, {"start", 3}}})));
  ASSERT_TRUE(renamed.ok) << renamed.value.dump();
  // Alters the text the rename left in chapter 11, so putting the old text back would lose this
  // edit. The undo still succeeds for chapter 10 and the card, and reports the other chapter by
  // its title.
  side("UPDATE chapters SET content='他拜入天剑宗！' WHERE id=11");
  auto undone = send(
      edit(renamed.value["card"], "青云门", Json::array(), Json::array(), renamed.value["undo"]));
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value["skipped"], Json({"第二章"}));
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"青云门弟子下山。\n青云门在东。", "他拜入天剑宗！"}));
  EXPECT_EQ(undone.value["card"]["name"], "青云门");
}

// The board's undo takes back only a record this book handed out, once: the
// genuine one without its chapters or with another old name, and the genuine
// one again once used, are refused with the file untouched.
TEST_F(WorldCard, AnUndoHonoursOnlyARecordThisBookHandedOutOnce) {
  const std::string invalid = "世界观数据不完整或超出范围，原来的地图和设定都已保留。";
  auto renamed = send(
      edit(card(sect), "天剑宗", Json::array(), Json::array({{{"chapterId", 11}, {"start", 3}}})));
  ASSERT_TRUE(renamed.ok) << renamed.value.dump();
  const Json undo = renamed.value["undo"];
  auto without_chapters = undo;
  without_chapters["chapters"] = Json::array();
  // The edit below asks for this same false name, so record and request agree with each other and
  // the refusal must come from comparing the record with what was handed out.
  auto other_name = undo;
  other_name["from"] = "任意的名字";
  const struct {
    const char* what;
    Json edit;
  } forged[] = {
      {"without its chapters",
       edit(card(sect), "青云门", Json::array(), Json::array(), without_chapters)},
      {"with another old name",
       edit(card(sect), "任意的名字", Json::array(), Json::array(), other_name)},
  };
  for (const auto& f : forged) expect_refused(f.what, "world_card", {{"edit", f.edit}}, invalid);

  // The genuine record still works after the two refusals, so a refused attempt does not use it
  // up.
  auto undone = send(edit(card(sect), "青云门", Json::array(), Json::array(), undo));
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(texts()[1], "他拜入青云门。");
  // Renamed again by hand, so that only the journal can tell the record is used.
  ASSERT_TRUE(send(edit(card(sect), "天剑宗", Json::array(), Json::array())).ok);
  // The card's name and this text are now as the first rename left them, so neither can be the
  // reason for the refusal that follows.
  side("UPDATE chapters SET content='他拜入天剑宗。' WHERE id=11");
  expect_refused("used twice", "world_card",
                 {{"edit", edit(card(sect), "青云门", Json::array(), Json::array(), undo)}},
                 invalid);
}

TEST_F(WorldCard, ARenameWithoutPicksChangesTheCardAlone) {
  auto a = send(edit(card(sect), "天剑宗", Json::array(), Json::array()));
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(a.value["undo"].is_null());
  EXPECT_EQ(texts()[1], "他拜入青云门。");
  // Neither chapter contains 天剑宗 and the card has no aliases, so the rebuilt index is empty.
  EXPECT_EQ(mentions(), std::vector<std::string>{});  // rebuilt under the new name
}

TEST_F(WorldCard, TheSixElementArrayFormIsTheObjectForm) {
  // The positions are expected, name, notes, aliases, picks, undo. The last one has to be present
  // even when it is null, as the five-element form below shows.
  auto a = send(Json::array({card(sect), "天剑宗", "", Json::array(), Json::array(), nullptr}));
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["card"]["name"], "天剑宗");
  auto five = send(Json::array({card(sect), "天剑宗", "", Json::array(), Json::array()}));
  EXPECT_FALSE(five.ok);
  EXPECT_NE(five.value.get<std::string>().find("struct CardEdit with 6 elements"),
            std::string::npos)
      << five.value.dump();
}

TEST_F(WorldCard, RefusalsLeaveTheBookAsItWas) {
  const std::string invalid = "世界观数据不完整或超出范围，原来的地图和设定都已保留。";
  // Read once and shared by the cases below. It stays current because none of them may succeed in
  // changing the card.
  const auto seen = card(sect);
  auto older = seen;
  older["notes"] = "旧的备注";
  const Json good_picks = Json::array({{{"chapterId", 10}, {"start", 0}}});
  // Chapter 10 is renamed first; the stale pick of chapter 11 must undo it.
  const Json stale_picks =
      Json::array({{{"chapterId", 10}, {"start", 0}}, {{"chapterId", 11}, {"start", 4}}});
  // Its names fit the edit, from being the name asked for and to the card's present one, so the
  // card id is what is wrong at first sight. The next record has the right card and a wrong from.
  const Json foreign_undo = {{"chapters", Json::array()},
                             {"entityId", hero},
                             {"from", "天剑宗"},
                             {"to", "青云门"},
                             {"workId", "w"},
                             {"cardHash", "h"}};
  const Json names_undo = {{"chapters", Json::array()},
                           {"entityId", sect},
                           {"from", "别名"},
                           {"to", "青云门"},
                           {"workId", "w"},
                           {"cardHash", "h"}};
  struct Case {
    const char* name;
    Json edit;
    std::string text;
  } cases[] = {
      {"blank name", edit(seen, " \u3000 ", Json::array(), good_picks), invalid},
      {"line feed", edit(seen, "天剑\n宗", Json::array(), good_picks), invalid},
      {"carriage return", edit(seen, "天剑\r宗", Json::array(), Json::array()), invalid},
      {"a person card", edit(card(hero), "林无远", Json::array(), Json::array()), invalid},
      {"card changed since", edit(older, "天剑宗", Json::array(), good_picks),
       "设定卡已经被修改，请重新查看"},
      {"no id", edit(Json::object(), "天剑宗", Json::array(), good_picks),
       "找不到这个设定，它可能已被删除"},
      {"undo of another card", edit(seen, "天剑宗", Json::array(), Json::array(), foreign_undo),
       invalid},
      {"undo whose names do not match",
       edit(seen, "天剑宗", Json::array(), Json::array(), names_undo), invalid},
      {"a text changed since the preview", edit(seen, "天剑宗", Json::array(), stale_picks),
       "正文在预览之后又改过了，请重新预览一次"},
      {"the same name with picks", edit(seen, "青云门", Json::array(), good_picks),
       "新旧叫法是一样的"},
  };
  // Taken once before the loop and compared after each case, so a refusal that writes anything is
  // reported under its own name.
  const auto file = bytes();
  for (const auto& c : cases) {
    auto a = send(c.edit);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.text) << c.name;
    EXPECT_EQ(bytes(), file) << c.name;
  }
  // This edit's contents are acceptable, as the current card and a matching pick show; it is the
  // last argument that makes the command refuse it.
  auto other = call("world_card", {{"edit", edit(seen, "天剑宗", Json::array(), good_picks)}}, 2);
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(bytes(), file);
}

}  // namespace
}  // namespace quillstead::commands
