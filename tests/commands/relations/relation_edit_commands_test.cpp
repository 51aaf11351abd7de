// The author's relation keyframes through the relations page's commands:
// each change answers an undo record, the record puts the rows back, and a
// record whose rows changed since, or that names rows of another pair, is
// refused with nothing written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/relations/relations_page_book.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::commands {
namespace {

using json::Json;

// Saves, moves and deletes relation keyframes of a pair and feeds the answered undo records to
// relations_links_restore. A record lists the touched positions twice, as `before` and `after`:
// restoring needs the present rows to match `after` and then puts `before` back. Records of
// successive edits therefore have to be restored newest first, and each works once. Pairs of two
// cards are kept as links on the cards, while a pair with a bare name is kept in keyframe rows.
// Altered records are sent too, and must be refused without a write.
constexpr std::string_view kChangedSince = "这条关系之后又改过，不能撤销。";
constexpr std::string_view kChangedOnCard = "这条关系刚在人物卡里改过，请刷新后再试。";

class RelationEditCommands : public testing::RelationsPageTest {
 protected:
  // Only ch[0] and ch[1] are given text here. The refusals further down use ch[3] as a chapter
  // outside the written range.
  void SetUp() override {
    RelationsPageTest::SetUp();
    write(0, "林远与苏晚初见。");
    write(1, "林远与苏晚再见。");
  }
  // The arguments are taken by value because the actors are added to them. A null `actors` stands
  // for the two cards.
  testing::Answer edit(const std::string& cmd, Json args, Json actors = nullptr) {
    args["actors"] = actors.is_null() ? cards() : actors;
    return call(cmd, args);
  }
  testing::Answer restore(const Json& undo) {
    return call("relations_links_restore", {{"undo", undo}});
  }
  // Reads just the two relation fields and five columns, enough to follow an edit. Tests that need
  // every column compare relation_rows instead.
  std::vector<std::string> links() {
    return testing::rows_of(book,
                            "SELECT entity_id, target_id, label, from_chapter, affinity FROM "
                            "entity_links WHERE field IN ('关系','角色关系') ORDER BY id");
  }
};

TEST_F(RelationEditCommands, SaveRestoreGivesBackTheSameRowsOnce) {
  const auto c1 = std::to_string(ch[1]);
  // An older link elsewhere decides the owner of the new one.
  side(
      "INSERT INTO entity_links(entity_id, field, target_id, label, sort, affinity, "
      "timeline_color, timeline_note) VALUES (" +
      std::to_string(su) + ", '关系', " + std::to_string(lin) +
      ", '旧识', 0, 'neutral', '#aa0000', '初识')");
  // The snapshot already contains the older link from 苏晚 to 林远, so the final comparison also shows
  // that it was left alone.
  const auto start = relation_rows();
  auto saved = edit("relations_edit_save",
                    {{"chapterId", ch[1]}, {"label", " 师徒 "}, {"affinity", "close"}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  const auto& undo = saved.value;
  ASSERT_EQ(undo["before"].size(), 1u);
  // A position that held nothing is still listed, with empty lists. That is how the record says
  // the chapter has to be empty again after a restore.
  EXPECT_EQ(undo["before"][0],
            (Json{{"chapterId", ch[1]}, {"links", Json::array()}, {"unresolved", Json::array()}}));
  ASSERT_EQ(undo["after"][0]["links"].size(), 1u);
  // The new link belongs to 苏晚 because the older one does, and its label has lost the spaces
  // around it.
  EXPECT_EQ(undo["after"][0]["links"][0]["entityId"], su);
  EXPECT_EQ(undo["after"][0]["links"][0]["label"], "师徒");
  EXPECT_EQ(links(),
            (std::vector<std::string>{
                std::to_string(su) + "|" + std::to_string(lin) + "|旧识|NULL|neutral",
                std::to_string(su) + "|" + std::to_string(lin) + "|师徒|" + c1 + "|close"}));

  // Saving again without affinity keeps it; null clears it.
  auto kept = edit("relations_edit_save", {{"chapterId", ch[1]}, {"label", "恩师"}});
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  EXPECT_EQ(kept.value["after"][0]["links"][0]["affinity"], "close");
  // A null affinity is not the same as a missing one: the save above left `close` in place, this
  // one removes it.
  auto cleared =
      edit("relations_edit_save", {{"chapterId", ch[1]}, {"label", "恩师"}, {"affinity", nullptr}});
  ASSERT_TRUE(cleared.ok) << cleared.value.dump();
  EXPECT_TRUE(cleared.value["after"][0]["links"][0]["affinity"].is_null());

  // Undone newest first, each record once.
  for (const auto* record : {&cleared.value, &kept.value}) {
    auto r = restore(*record);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value.is_null());
  }
  ASSERT_TRUE(restore(undo).ok);
  EXPECT_EQ(relation_rows(), start);
  // The saved link is gone by now, so the rows no longer match the record's `after` and a second
  // restore is refused.
  expect_refused("relations_links_restore", {{"undo", undo}}, std::string(kChangedSince));
}

TEST_F(RelationEditCommands, RestoreRefusesChangedRowsAndForeignRows) {
  // No from_chapter is given, so this link has no starting chapter; the move below names that
  // position with a null fromChapterId.
  side("INSERT INTO entity_links(entity_id, field, target_id, label, sort) VALUES (" +
       std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '同门', 0)");
  const auto third = create("person", "顾青");
  auto moved = edit("relations_edit_move", {{"fromChapterId", nullptr}, {"toChapterId", ch[1]}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  // A move touches two positions, the old one first and the target second, so the link turns up in
  // after[1].
  ASSERT_EQ(moved.value["before"].size(), 2u);
  EXPECT_EQ(moved.value["after"][1]["links"][0]["fromChapter"], ch[1]);
  const Json undo = moved.value;

  // A link of the pair relabelled on the card since.
  side("UPDATE entity_links SET label = '师兄' WHERE from_chapter = " + std::to_string(ch[1]));
  expect_refused("relations_links_restore", {{"undo", undo}}, std::string(kChangedSince));
  // Puts the label back so that the record fits the book again. Otherwise every altered record
  // below would be refused for the label and not for its own change.
  side("UPDATE entity_links SET label = '同门' WHERE from_chapter = " + std::to_string(ch[1]));

  // A record whose `before` would put back a row of another pair, of a
  // field that is no relation, or at a position it did not touch.
  const auto tampered = [&](auto change) {
    Json t = undo;
    change(t["before"][0]["links"][0]);
    return t;
  };
  for (const Json& bad : {tampered([&](Json& l) { l["targetId"] = third; }),
                          tampered([&](Json& l) { l["field"] = "别名"; }),
                          tampered([&](Json& l) { l["fromChapter"] = ch[2]; })})
    expect_refused("relations_links_restore", {{"undo", bad}}, std::string(kChangedSince));
  // The position and its link are changed together and agree with each other, but `after` still
  // names the position that was really touched.
  Json elsewhere = undo;
  elsewhere["before"][0]["chapterId"] = ch[2];
  elsewhere["before"][0]["links"][0]["fromChapter"] = ch[2];
  expect_refused("relations_links_restore", {{"undo", elsewhere}}, std::string(kChangedSince));

  // A keyframe row whose actors name another pair.
  Json foreign = undo;
  // The actors of a keyframe row are JSON text inside the JSON, hence the dump. 苏晚 belongs to both
  // pairs, so sharing one person must not be enough.
  foreign["before"][0]["unresolved"] =
      Json::array({{{"id", 77},
                    {"actors", Json::array({person("顾青", third), person("苏晚", su)}).dump()},
                    {"label", "x"}}});
  expect_refused("relations_links_restore", {{"undo", foreign}}, std::string(kChangedSince));

  // A card of the pair gone: the resolution's own text.
  ASSERT_TRUE(restore(undo).ok);
  auto again = edit("relations_edit_move", {{"fromChapterId", nullptr}, {"toChapterId", ch[1]}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  side("UPDATE entities SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " + std::to_string(su));
  expect_refused("relations_links_restore", {{"undo", again.value}},
                 "原人物卡已删除或改为其他类型");
}

// Rows that would go back at a chapter the book no longer holds, or that the
// book's tables refuse, are refused before anything is written, in the
// program's own words.
TEST_F(RelationEditCommands, RestoreRefusesRowsTheBookCannotHold) {
  side("INSERT INTO entity_links(entity_id, field, target_id, label, sort, from_chapter) VALUES (" +
       std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '同门', 0, " +
       std::to_string(ch[1]) + ")");
  // The deleted link is in before[0], which gives the cases below a real row to alter.
  auto removed = edit("relations_edit_delete", {{"chapterId", ch[1]}});
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  const Json undo = removed.value;
  ASSERT_EQ(undo["before"][0]["links"].size(), 1u);
  const std::string kChapterGone = AppError::chapter_not_found().text();
  constexpr std::int64_t kMissing = 999'999;
  // 49 characters, one more than a relation label may have.
  std::string forty_nine;
  for (int i = 0; i < 49; ++i) forty_nine += "情";
  // The row itself names no chapter; it takes the position of the entry it is put in.
  const auto keyframe = [&](const std::string& label) {
    return Json::array({{{"id", 500}, {"actors", cards().dump()}, {"label", label}}});
  };
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string text;
  };
  // Each case alters a fresh copy of the record. References to other chapters answer that the
  // chapter is gone, while a colour or label that cannot be stored gets the same text as a changed
  // row.
  const std::vector<Case> cases = {
      {"a link ending at a missing chapter",
       [&](Json& u) { u["before"][0]["links"][0]["untilChapter"] = kMissing; }, kChapterGone},
      {"a link replacing a missing chapter",
       [&](Json& u) { u["before"][0]["links"][0]["replacesChapter"] = kMissing; }, kChapterGone},
      {"a link at a missing chapter",
       [&](Json& u) {
         // Position, `after` and link all name the missing chapter, so the record agrees with
         // itself and only the lookup of the chapter can refuse it.
         u["before"][0]["chapterId"] = kMissing;
         u["after"][0]["chapterId"] = kMissing;
         u["before"][0]["links"][0]["fromChapter"] = kMissing;
       },
       kChapterGone},
      {"a keyframe at a missing chapter",
       [&](Json& u) {
         u["before"][0]["chapterId"] = kMissing;
         u["after"][0]["chapterId"] = kMissing;
         // The link is taken out so that the keyframe row is the only thing that would go to the
         // missing chapter.
         u["before"][0]["links"] = Json::array();
         u["before"][0]["unresolved"] = keyframe("师徒");
       },
       kChapterGone},
      {"a keyframe replacing a missing chapter",
       [&](Json& u) {
         // The entry stays at its real chapter; just the `replaces` of the added row points to a
         // missing one.
         u["before"][0]["unresolved"] = keyframe("师徒");
         u["before"][0]["unresolved"][0]["replaces"] = kMissing;
       },
       kChapterGone},
      {"a colour the table refuses", [&](Json& u) { u["before"][0]["links"][0]["color"] = "red"; },
       std::string(kChangedSince)},
      {"a keyframe label too long",
       [&](Json& u) { u["before"][0]["unresolved"] = keyframe(forty_nine); },
       std::string(kChangedSince)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json forged = undo;
    c.change(forged);
    expect_refused("relations_links_restore", {{"undo", forged}}, c.text);
  }
  // The genuine record after its chapter was deleted for good.
  side("DELETE FROM chapters WHERE id = " + std::to_string(ch[1]));
  // The record is unaltered here, only the book has changed. The count of links afterwards shows
  // that none came back without its chapter.
  expect_refused("relations_links_restore", {{"undo", undo}}, kChapterGone);
  EXPECT_EQ(links().size(), 0u);
}

TEST_F(RelationEditCommands, NameOnlyPairsUseKeyframeRows) {
  // One side is a bare name without a card, so there is no link for the edit to use, and the
  // queries below look at relation_edits.
  const Json actors = Json::array({person("路人", std::nullopt), person("林远", lin)});
  auto saved = edit("relations_edit_save",
                    {{"chapterId", ch[0]}, {"label", "邻居"}, {"affinity", "neutral"}}, actors);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // In pair order: "name:…" sorts before "person:…".
  EXPECT_EQ(
      testing::rows_of(book, "SELECT actors, chapter_id, label, affinity FROM relation_edits"),
      (std::vector<std::string>{"[{\"name\":\"路人\",\"entityId\":null},{\"name\":\"林远\","
                                "\"entityId\":" +
                                std::to_string(lin) + "}]|" + std::to_string(ch[0]) +
                                "|邻居|neutral"}));
  // No affinity given: the row keeps its own.
  auto moved = edit("relations_edit_move",
                    {{"fromChapterId", ch[0]}, {"toChapterId", ch[1]}, {"label", "仇人"}}, actors);
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_EQ(testing::rows_of(book, "SELECT chapter_id, label, affinity FROM relation_edits"),
            (std::vector<std::string>{std::to_string(ch[1]) + "|仇人|neutral"}));
  auto removed = edit("relations_edit_delete", {{"chapterId", ch[1]}}, actors);
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  EXPECT_EQ(testing::rows_of(book, "SELECT count(*) FROM relation_edits"),
            (std::vector<std::string>{"0"}));
  // Newest first: the row returns to ch[1], goes back to ch[0], and is then removed as the first
  // save is undone. That is why the count ends at 0.
  for (const auto* undo : {&removed.value, &moved.value, &saved.value})
    ASSERT_TRUE(restore(*undo).ok);
  EXPECT_EQ(testing::rows_of(book, "SELECT count(*) FROM relation_edits"),
            (std::vector<std::string>{"0"}));
}

TEST_F(RelationEditCommands, ADeletedLinkComesBackWithEveryColumn) {
  // The optional columns are filled with telling values, such as sort 4 and the flag 1, so a
  // column the record leaves out would make the final comparison fail.
  side(
      "INSERT INTO entity_links(entity_id, field, target_id, label, sort, from_chapter, "
      "until_chapter, timeline_color, timeline_note, moved_unimplemented, affinity, "
      "replaces_chapter, relation_basis) VALUES (" +
      std::to_string(lin) + ", '角色关系', " + std::to_string(su) + ", '同门', 4, " +
      std::to_string(ch[0]) + ", " + std::to_string(ch[1]) + ", '#123456', '雨夜', 1, 'close', " +
      std::to_string(ch[0]) + ", 'stated')");
  // A keyframe row of the same pair at the same chapter: one delete has to take both the link and
  // this row, and one record has to bring both back.
  side("INSERT INTO relation_edits(actors, chapter_id, label, wordings) VALUES (" +
       quoted(cards().dump()) + ", " + std::to_string(ch[0]) +
       ", '旧说法', '{\"from\":{\"label\":\"旧说法\"},\"to\":{\"label\":\"\"}}')");
  const auto start = relation_rows();
  auto removed = edit("relations_edit_delete", {{"chapterId", ch[0]}});
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  EXPECT_EQ(removed.value["before"][0]["links"].size(), 1u);
  EXPECT_EQ(removed.value["before"][0]["unresolved"].size(), 1u);
  EXPECT_EQ(links().size(), 0u);
  // The record as the page keeps it: through its JSON text and back.
  auto r = restore(Json::parse(removed.value.dump()));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(relation_rows(), start);
}

TEST_F(RelationEditCommands, RefusalsWriteNothing) {
  side("INSERT INTO entity_links(entity_id, field, target_id, label, sort, from_chapter) VALUES (" +
       std::to_string(lin) + ", '关系', " + std::to_string(su) + ", '同门', 0, " +
       std::to_string(ch[0]) + ")");
  // The link now starts and ends at ch[0], which the case that moves it to ch[1] needs in order to
  // be refused.
  side("UPDATE entity_links SET until_chapter = " + std::to_string(ch[0]));
  auto r = read();
  // Makes sure the page sees the link as one pair first, so the refusals below are tested against
  // a relation that exists.
  ASSERT_EQ(r["pairs"].size(), 1u) << r.dump();
  std::string forty_nine;
  for (int i = 0; i < 49; ++i) forty_nine += "情";
  Json seen = Json::array();  // the page saw no links: stale
  // The pair's only link is at ch[0]. That makes ch[0] taken for a save with createOnly, and
  // leaves ch[1] with nothing to move.
  struct Case {
    std::string cmd;
    Json args;
    std::string text;
  } cases[] = {
      {"relations_edit_save", {{"chapterId", ch[1]}, {"label", forty_nine}}, "关系说法最多 48 字"},
      {"relations_edit_save", {{"chapterId", ch[3]}, {"label", "x"}}, "请选择正文范围内的章节"},
      {"relations_edit_save",
       {{"label", "x"}, {"options", {{"replacesChapterId", ch[0]}}}},
       "请在正文中选择要调整的章节"},
      {"relations_edit_save",
       {{"chapterId", ch[0]}, {"label", "x"}, {"options", {{"expectedLinks", seen}}}},
       std::string(kChangedOnCard)},
      {"relations_edit_save",
       {{"chapterId", ch[0]}, {"label", "x"}, {"options", {{"createOnly", true}}}},
       "目标章已有作者关键帧，请先编辑或移除该关键帧"},
      {"relations_edit_move",
       {{"fromChapterId", ch[1]}, {"toChapterId", ch[0]}},
       "找不到原关键帧，请刷新后重试"},
      {"relations_edit_move",
       {{"fromChapterId", ch[0]}, {"toChapterId", ch[3]}},
       "请选择正文范围内的章节"},
      // The link ends at its chapter: it cannot start after it.
      {"relations_edit_move",
       {{"fromChapterId", ch[0]}, {"toChapterId", ch[1]}},
       "结束章不能早于开始章"},
      {"relations_edit_delete",
       {{"chapterId", ch[0]}, {"expectedLinks", seen}},
       std::string(kChangedOnCard)},
  };
  for (auto& c : cases) {
    // The actors are the same in every case and are added here, which is why the loop variable is
    // not const.
    c.args["actors"] = cards();
    expect_refused(c.cmd, c.args, c.text);
  }
  // The same card given twice is no pair and is refused before anything is saved.
  expect_refused("relations_edit_save",
                 {{"actors", Json::array({person("林远", lin), person("林远", lin)})},
                  {"chapterId", ch[0]},
                  {"label", "x"}},
                 "这两个称呼可能是同一个人物");
  // Nothing of the pair's rows moved.
  EXPECT_EQ(links().size(), 1u);
}

}  // namespace
}  // namespace quillstead::commands
