/*
 * Checks what is known of a book's cards at a chosen chapter: which facts hold, which are left out
 * and why, which proposed changes are open, and how people stand to each other. Tests write rows
 * through the FactsBook helpers or plain SQL, then ask either through chapter_place and
 * card_fact_map or through facts_as_of_chapter for the whole answer. The last tests turn to what
 * is kept between reads (chapter titles, text marks, relation state) and check it after each
 * write. Their cases build on the rows left by the case before, so their order matters.
 */
#include "facts/as_of.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "facts/facts_book.h"
#include "reading_order/reading_order.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::testing {
namespace {

using facts::EntityFacts;
using facts::FactItem;

// "key=value" of current items, "key=value(omitted)" of excluded ones.
std::vector<std::string> lines(const std::vector<FactItem>& items) {
  // The reason for leaving an item out goes in brackets, so one comparison of strings covers
  // value, order and reason.
  std::vector<std::string> out;
  for (const auto& i : items)
    out.push_back(i.key + "=" + i.value + (i.omitted ? "(" + *i.omitted + ")" : ""));
  return out;
}

// The common cast: chapters 1 to 8, two people as cards 1 and 2, and an item as card 3. The tests
// name these ids directly, and at() asks for card 1 unless told otherwise.
class AsOfTest : public FactsBook {
 protected:
  void SetUp() override {
    // The base goes first, since the helpers below write into the book it sets up.
    FactsBook::SetUp();
    chapters(8);
    card(1, "person", "林远");
    card(2, "person", "苏晚");
    card(3, "item", "青锋剑");
  }
  // Resolves the chapter to a place, then reads the one card there. Without a cursor the chapter
  // counts whole; with one, what happens in that chapter counts only as far as the cursor. A
  // failed card read is reported and gives empty facts, so the caller's own checks still run.
  EntityFacts at(std::int64_t chapter, std::int64_t card_id = 1,
                 std::optional<std::uint64_t> cursor = std::nullopt) {
    auto place = facts::chapter_place(conn, cursor, chapter);
    EXPECT_TRUE(place.has_value()) << place.error().text();
    const std::int64_t ids[] = {card_id};
    auto cards = facts::card_fact_map(conn, ids, *place);
    EXPECT_TRUE(cards.has_value()) << cards.error().text();
    return cards && !cards->empty() ? cards->front() : EntityFacts{};
  }
};

TEST_F(AsOfTest, StartsEndsAndTheFutureCount) {
  // A fact holds from its start chapter up to, but not including, its end, so 5 to 5 is an empty
  // span. It still adds two events to the future count and is later listed as ended.
  field(1, 1, "身份", "捕快", 5, 5);  // never holds
  field(2, 1, "状态", "重伤", std::nullopt, 7);
  field(3, 1, "住处", "城北", 4, 7);
  EntityFacts e = at(2);
  EXPECT_EQ(lines(e.items), (std::vector<std::string>{"状态=重伤"}));
  EXPECT_EQ(e.future_count, 5u);  // 身份 starts and ends, 住处 starts and ends, 状态 ends

  e = at(5);
  // 住处 runs from 4 to 7 and holds here. It comes before 状态, which has no start: a later start
  // sorts first and a missing one last.
  EXPECT_EQ(lines(e.items), (std::vector<std::string>{"住处=城北", "状态=重伤"}));
  EXPECT_EQ(lines(e.excluded), (std::vector<std::string>{"身份=捕快(第 5 章已结束)"}));

  e = at(7);
  EXPECT_EQ(lines(e.excluded),
            (std::vector<std::string>{"住处=城北(第 7 章已结束)", "状态=重伤(第 7 章已结束)",
                                      "身份=捕快(第 5 章已结束)"}));
  EXPECT_EQ(e.future_count, 0u);
  // Cursor 0 stands before all of chapter 7, so the two ends in that chapter are reported as
  // inside it instead of past. The end in chapter 5 lies in an earlier chapter and keeps its
  // reason.
  e = at(7, 1, 0);
  EXPECT_EQ(lines(e.excluded), (std::vector<std::string>{"住处=城北(本章内)", "状态=重伤(本章内)",
                                                         "身份=捕快(第 5 章已结束)"}));
}

TEST_F(AsOfTest, OneValuePerKeyAndTheLatestStartWins) {
  // 捕快 from chapter 3 gives way to 逃犯 from chapter 5. The outranked value is dropped without a
  // trace, which is why excluded is empty at the end, unlike a fact that has ended.
  field(1, 1, "身份", "捕快", 3);
  field(2, 1, "身份", "逃犯", 5);
  field(3, 1, "外号", "老三", 2);
  field(4, 1, "外号", "夜鸦", 2);  // same start: the higher row id
  // Links are spared the one-value rule, even with the same key and the same target. Their value
  // is the target's name joined with the label.
  link(5, 1, "关系", 2, "师妹", 2);
  link(6, 1, "关系", 2, "仇人", 4);
  const EntityFacts e = at(6);
  // Latest start first; the two links both hold.
  EXPECT_EQ(lines(e.items), (std::vector<std::string>{"身份=逃犯", "关系=苏晚 · 仇人",
                                                      "关系=苏晚 · 师妹", "外号=夜鸦"}));
  EXPECT_TRUE(e.excluded.empty());
}

TEST_F(AsOfTest, UnplacedFactsAreListedApartWithTheirWarning) {
  // Chapter 20 is added and deleted at once, so that the facts below can point at a chapter that
  // no longer has a place in the order.
  chapter(20, 1, 20);
  delete_chapter(20);
  field(1, 1, "住处", "城南", 20);
  // The start is a chapter that exists, but the trailing arguments mark the fact as moved, and
  // that is enough to keep it out.
  field(2, 1, "住处", "城西", 3, std::nullopt, -1, true);
  field(3, 1, "状态", "重伤", std::nullopt, 20);  // end lost: holds to the end
  const EntityFacts e = at(4);
  EXPECT_EQ(lines(e.items), (std::vector<std::string>{"状态=重伤"}));
  EXPECT_EQ(lines(e.excluded), (std::vector<std::string>{"住处=城南(起始章已删除，请重新指定)",
                                                         "住处=城西(已移动但该章节暂未实现)"}));
}

TEST_F(AsOfTest, TheCursorCountsOnlyQuotesBeforeIt) {
  // "第4章的正文。" and a line end, then the quote: it ends at 7 + 1 + 4 = 12.
  exec_ok(conn, "UPDATE chapters SET content='第4章的正文。\r\n林远拔剑。' WHERE id=4");
  field(1, 1, "状态", "拔剑", 4);
  // Chapter, key and new value agree with the fact above, which ties this quote to it and makes
  // its origin Verified.
  change(1, 1, 4, "状态", "", "拔剑", "林远拔剑");
  field(2, 1, "身份", "剑客", 4);  // no quote
  // The pending quote 拔剑 covers offsets 10 to 12. It ends where the other quote does, so its
  // conflict appears at cursor 12 and is gone at 11.
  change(2, 1, 4, "住处", "城南", "城北", "拔剑", "pending");

  // A quote that ends exactly at the cursor counts. A fact of this chapter without a quote cannot
  // be placed before the cursor and is left out.
  EntityFacts e = at(4, 1, 12);
  EXPECT_EQ(lines(e.items), (std::vector<std::string>{"状态=拔剑"}));
  EXPECT_EQ(lines(e.excluded), (std::vector<std::string>{"身份=剑客(本章内)"}));
  ASSERT_TRUE(e.items[0].evidence.has_value());
  EXPECT_EQ(e.items[0].evidence->start_offset, 8u);
  EXPECT_EQ(e.items[0].origin, facts::Origin::Verified);
  ASSERT_EQ(e.conflicts.size(), 1u);

  e = at(4, 1, 11);
  EXPECT_EQ(lines(e.excluded),
            (std::vector<std::string>{"状态=拔剑(本章内)", "身份=剑客(本章内)"}));
  EXPECT_TRUE(e.conflicts.empty());

  e = at(4);  // without a cursor the chapter counts whole
  EXPECT_EQ(e.items.size(), 2u);
  EXPECT_EQ(e.conflicts.size(), 1u);
}

TEST_F(AsOfTest, PendingChangesUpToTheChapterOrderTheItems) {
  field(1, 1, "外号", "老三", 1);
  field(2, 1, "身份", "捕快", 2);
  field(3, 1, "状态", "已离场", 3);
  // A pending change leaves the item as it was and shows up as a conflict beside it: 身份 stays 捕快
  // while 逃犯 is only proposed.
  change(1, 1, 2, "身份", "捕快", "逃犯", "第2章", "pending");
  change(2, 1, 6, "外号", "老三", "夜鸦", "", "pending");  // later: not yet
  const EntityFacts e = at(4);
  EXPECT_EQ(lines(e.items), (std::vector<std::string>{"状态=已离场", "身份=捕快", "外号=老三"}));
  ASSERT_EQ(e.conflicts.size(), 1u);
  EXPECT_EQ(e.conflicts[0].entity, "林远");
  EXPECT_EQ(e.conflicts[0].proposed, "逃犯");
  ASSERT_TRUE(e.conflicts[0].evidence.has_value());
  // 第2章 opens the text of chapter 2, hence offset 0, which is not the same as having no offset.
  EXPECT_EQ(e.conflicts[0].evidence->start_offset, 0u);
}

TEST_F(AsOfTest, ScreenplayDraftsSayEpisode) {
  exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
  // Gives draft 2 the chapters 11 to 13. Ordinals count within a draft, so chapter 12 is episode 2
  // in the last message of this test.
  chapters(3, 2, 11);
  field(1, 1, "身份", "捕快", std::nullopt, 12);
  field(2, 1, "状态", "重伤", 12);
  // One fact ends and the other starts in this chapter. Cursor 0 stands before both events, so
  // both get the same reason.
  EntityFacts e = at(12, 1, 0);
  EXPECT_EQ(lines(e.excluded),
            (std::vector<std::string>{"状态=重伤(本集内)", "身份=捕快(本集内)"}));
  e = at(13);
  EXPECT_EQ(lines(e.excluded), (std::vector<std::string>{"身份=捕快(第 2 集已结束)"}));
}

TEST_F(AsOfTest, RefusesDeletedChaptersAndCards) {
  delete_chapter(3);
  // Both entry points answer a deleted chapter with the sentence of book_changed, not with an
  // empty set of facts.
  auto place = facts::chapter_place(conn, std::nullopt, 3);
  ASSERT_FALSE(place.has_value());
  EXPECT_EQ(place.error().text(), "当前打开的作品或稿件已经切换，这次操作已取消");
  auto whole = facts::facts_as_of_chapter(conn, std::nullopt, 3, std::nullopt);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().text(), "当前打开的作品或稿件已经切换，这次操作已取消");

  exec_ok(conn, "UPDATE entities SET deleted_at='2026-01-01' WHERE id=3");
  // A list with a deleted card, one with a repeated card, and one with an unknown card. A single
  // bad id refuses the whole request, though cards 1 and 2 are fine, and the sentence is the same
  // for all three.
  const std::vector<std::vector<std::int64_t>> bad = {{1, 3}, {1, 2, 1}, {99}};
  for (const auto& ids : bad) {
    auto r = facts::facts_as_of_chapter(conn, std::nullopt, 2, ids);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "找不到这个设定，它可能已被删除");
  }
}

TEST_F(AsOfTest, AtMostEightItemsPerCardInTheChapterAnswer) {
  const std::string long_value(100, 'x');
  // Ten undated facts of the author and one verified fact make eleven items. The verified one goes
  // out for want of a quote, eight of the other ten fit, and two exceed the limit, which gives
  // three excluded.
  for (int i = 1; i <= 10; ++i)
    field(i, 1, "键" + std::to_string(i), (i == 1 ? long_value : "值" + std::to_string(i)),
          std::nullopt);
  field(11, 1, "状态", "重伤", 2);
  change(1, 1, 2, "状态", "", "重伤", "");  // verified without a quote
  auto r = facts::facts_as_of_chapter(conn, std::nullopt, 3, std::vector<std::int64_t>{1});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const auto& e = r->entities[0];
  ASSERT_EQ(e.items.size(), 8u);
  ASSERT_EQ(e.excluded.size(), 3u);
  // Verified facts sort after the author's: the one without a quote comes last.
  EXPECT_EQ(e.excluded[0].omitted, "每人最多 8 项");
  EXPECT_EQ(e.excluded[1].omitted, "每人最多 8 项");
  EXPECT_EQ(e.excluded[2].omitted, "缺原文证据");
  // size() counts bytes. The 100-byte value may stand among the items only in shortened form, and
  // no excluded value may be exactly 80 bytes long.
  std::size_t longest = 0;
  for (const auto& i : e.items) longest = std::max(longest, i.value.size());
  for (const auto& i : e.excluded) EXPECT_NE(i.value.size(), 80u);
  EXPECT_LE(longest, 80u);
  // card_fact_map keeps the verified one among the items, values whole.
  const EntityFacts whole = at(3);
  EXPECT_EQ(whole.items.size(), 11u);
  EXPECT_TRUE(
      std::ranges::any_of(whole.items, [&](const FactItem& i) { return i.value == long_value; }));
}

TEST_F(AsOfTest, LocateQuoteCountsUtf16AfterLineEnds) {
  // With each line end made one LF, the text before c takes 2 + 1 + 1 + 1 + 1 = 6 UTF-16 units.
  // Counting code points would give 5 and UTF-8 bytes 8, so the test tells the three apart.
  exec_ok(conn, "UPDATE chapters SET content='𠀋a\r\nb\rc剑' WHERE id=2");
  delete_chapter(2);  // a deleted chapter is still read
  auto e = facts::locate_quote(conn, 2, "c剑");
  ASSERT_TRUE(e.has_value());
  ASSERT_TRUE(e->has_value());
  EXPECT_EQ((*e)->start_offset, 6u);  // a surrogate pair, a, LF, b, LF
  EXPECT_EQ((*e)->chapter_title, "第2章");
  e = facts::locate_quote(conn, 2, "a\r\nb");  // the quote is not normalised
  ASSERT_TRUE(e && *e);
  // Evidence still comes back, only without an offset: the CR LF in the quote has no match in the
  // text once its line ends are single LFs.
  EXPECT_FALSE((*e)->start_offset.has_value());
  // A blank quote and an unknown chapter are no errors: the call succeeds and holds no evidence. A
  // caller thus has three levels to check, the call, the evidence and its offset.
  e = facts::locate_quote(conn, 2, "  ");
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->has_value());
  e = facts::locate_quote(conn, 404, "剑");
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->has_value());
}

TEST_F(AsOfTest, TerminalPeopleAndChapterConflicts) {
  // 阵亡 counts as terminal and 假死 does not, so only one of the two people is listed below.
  field(1, 1, "状态", "阵亡", 3);
  field(2, 2, "状态", "假死", 3);
  change(1, 2, 2, "身份", "郎中", "刺客", "", "pending");
  // Passing no ids asks for the whole cast, so three entities come back, the item among them. An
  // empty list of relations is right here, as no link was written.
  auto r = facts::facts_as_of_chapter(conn, std::nullopt, 4, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->draft_id, 1);
  EXPECT_EQ(r->ordinal, 4u);
  EXPECT_EQ(r->entities.size(), 3u);
  ASSERT_EQ(r->terminal.size(), 1u);
  EXPECT_EQ(r->terminal[0].name, "林远");
  EXPECT_EQ(r->terminal[0].since.ordinal, 3u);
  ASSERT_EQ(r->conflicts.size(), 1u);
  EXPECT_EQ(r->conflicts[0].entity, "苏晚");
  EXPECT_TRUE(r->relations.empty());
}

TEST_F(AsOfTest, RelationsOfThePeopleAsOfTheChapter) {
  // Two links join the same pair. At chapter 3 only the first has begun; at chapter 6 the later
  // one alone speaks for the pair, whereas the items of a card list both links.
  link(1, 1, "关系", 2, "师妹", 2, std::nullopt, "close");
  link(2, 1, "关系", 2, "仇人", 5, std::nullopt, "hostile");
  auto r = facts::facts_as_of_chapter(conn, std::nullopt, 3, std::vector<std::int64_t>{1});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->relations.size(), 1u);
  EXPECT_EQ(r->relations[0].a, "林远");
  EXPECT_EQ(r->relations[0].b, "苏晚");
  EXPECT_EQ(r->relations[0].at, 2u);
  EXPECT_EQ(r->relations[0].affinity, facts::Affinity::Close);
  EXPECT_EQ(r->relations[0].origin, facts::Origin::Author);
  const std::string early = r->relations[0].label;
  EXPECT_NE(early.find("师妹"), std::string::npos) << early;

  // Asked from the target's side this time: a link written on card 1 is found for card 2 as well.
  r = facts::facts_as_of_chapter(conn, std::nullopt, 6, std::vector<std::int64_t>{2});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->relations.size(), 1u);
  EXPECT_EQ(r->relations[0].at, 5u);
  EXPECT_EQ(r->relations[0].affinity, facts::Affinity::Hostile);
  EXPECT_NE(r->relations[0].label.find("仇人"), std::string::npos) << r->relations[0].label;

  // No person chosen: no relations are read.
  r = facts::facts_as_of_chapter(conn, std::nullopt, 6, std::vector<std::int64_t>{3});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->relations.empty());
}

// An author's link edit takes the quote of the latest accepted change at its
// chapter from its card to its target with its label, blank or not.
TEST_F(AsOfTest, AnAcceptedRelationChangeGivesTheLinkEditItsQuote) {
  // Changes 1 and 2 both fit this link, and the later one wins. Each of the others misses on one
  // point: 3 has another label, 4 is pending, 5 is at another chapter and 6 has another key.
  link(1, 1, "关系", 2, "师妹", 2, std::nullopt, "close");
  change(1, 1, 2, "关系", "", "师妹", "第2章", "accepted", "changed", "苏晚");
  change(2, 1, 2, "关系", "", "师妹", "的正文", "accepted", "changed", "苏晚");
  change(3, 1, 2, "关系", "", "仇人", "第2章的", "accepted", "changed", "苏晚");
  change(4, 1, 2, "关系", "", "师妹", "正文", "pending", "changed", "苏晚");
  change(5, 1, 3, "关系", "", "师妹", "第3章", "accepted", "changed", "苏晚");
  change(6, 1, 2, "状态", "", "师妹", "正", "accepted", "changed", "苏晚");
  const auto relation = [&] {
    auto r = facts::facts_as_of_chapter(conn, std::nullopt, 3, std::vector<std::int64_t>{1});
    EXPECT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->relations.size(), 1u);
    return r && !r->relations.empty() ? r->relations[0] : facts::PairRelation{};
  };
  facts::PairRelation got = relation();
  EXPECT_EQ(got.origin, facts::Origin::Verified);
  ASSERT_TRUE(got.evidence.has_value());
  EXPECT_EQ(got.evidence->quote, "的正文");
  EXPECT_EQ(got.evidence->chapter_id, 2);
  // The quote 的正文 follows the three units of 第2章, hence offset 3.
  EXPECT_EQ(got.evidence->start_offset, 3u);
  EXPECT_EQ(got.at, 2u);

  // Change 7 fits as well and is now the latest, but its quote is blank. The search does not fall
  // back to change 2: the link counts as the author's own again and has no evidence.
  change(7, 1, 2, "关系", "", "师妹", "  ", "accepted", "changed", "苏晚");
  got = relation();
  EXPECT_EQ(got.origin, facts::Origin::Author);
  EXPECT_FALSE(got.evidence.has_value());
}

// The answer reads the draft's chapter rows once for its place, its titles
// and its relation chapters; each must match what the separate reads give.
TEST_F(AsOfTest, OneReadOfTheChaptersAnswersAsTheSeparateReads) {
  // Draft 1: a second volume sorted first, a chapter in no volume, a
  // deleted one; draft 2 with chapters that facts point into.
  volume(9, -1);
  // Volume 9 sorts before the volume of the first eight chapters, and inside it sort 1 puts
  // chapter 21 before 20. The draft therefore begins 21, 20, 1, 2, 3.
  chapter(20, 9, 5, "林远到了城北。");
  chapter(21, 9, 1, "");
  chapter(22, std::nullopt, 0, "苏晚拔剑。");
  chapter(23, 9, 3, "删掉的。");
  delete_chapter(23);
  delete_chapter(6);
  exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
  chapters(3, 2, 31);
  // 林远拔剑 covers offsets 2 to 6 in this text, and 到了城北 does the same in chapter 20, so the cursor 6
  // used below falls exactly on the end of both quotes.
  exec_ok(conn, "UPDATE chapters SET content='他说林远拔剑了。' WHERE id=4");
  // Chapters 4 and 20 get a scan row and the others none, so both kinds take part in the
  // comparison of scan states below.
  exec_ok(
      conn,
      "INSERT INTO relation_scan_chapters(chapter_id,source_hash) VALUES (4,'v8:stale'),(20,'x')");

  field(1, 1, "住处", "城北", 20, 4);
  change(1, 1, 20, "住处", "", "城北", "到了城北");
  field(2, 1, "状态", "拔剑", 4);
  change(2, 1, 4, "状态", "", "拔剑", "林远拔剑");
  field(3, 1, "身份", "剑客", 32);    // in the other draft
  field(4, 2, "外号", "夜鸦", 23);    // deleted chapter
  field(5, 2, "身份", "郎中", 2, 6);  // until a deleted chapter
  field(6, 2, "状态", "重伤", std::nullopt, 33);
  change(3, 2, 22, "身份", "郎中", "刺客", "苏晚拔剑", "pending");
  link(7, 1, "关系", 2, "师妹", 21, std::nullopt, "close");
  link(8, 2, "关系", 1, "仇人", 3, 7);

  const std::vector<std::int64_t> cast = {1, 2, 3};
  for (const std::int64_t draft : {1, 2}) {
    auto order = chapters::read_draft_order(conn, draft);
    ASSERT_TRUE(order.has_value());
    auto rows = chapters::read_draft_chapter_rows(conn, draft);
    ASSERT_TRUE(rows.has_value()) << rows.error().text();
    std::vector<std::int64_t> ids;
    for (const auto& row : *rows) ids.push_back(row.id);
    EXPECT_EQ(ids, *order);

    // The list from the rows leaves every text to be read when evidence asks.
    auto scan = relations::load_scan_chapters(conn, *rows);
    // This overload gets the draft and its ordered ids instead of rows already read, and serves as
    // the yardstick for the list made from the rows.
    auto old_scan =
        relations::load_scan_chapters(conn, draft, *order, relations::ScanText::Stamped);
    ASSERT_TRUE(scan.has_value() && old_scan.has_value());
    ASSERT_EQ(scan->size(), old_scan->size());
    for (std::size_t i = 0; i < scan->size(); ++i) {
      const auto& a = (*scan)[i];
      const auto& b = (*old_scan)[i];
      EXPECT_FALSE(a.text_loaded);
      EXPECT_EQ(std::tuple(a.id, a.ordinal, a.title, a.has_text, a.ignored, a.state, a.rule_update),
                std::tuple(b.id, b.ordinal, b.title, b.has_text, b.ignored, b.state, b.rule_update))
          << "chapter " << a.id;
    }

    // Runs through the chapters of both drafts, with and without a cursor, and asks the whole
    // answer and the two separate calls the same question.
    for (const std::int64_t chapter : *order) {
      for (const auto cursor : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{6}}) {
        auto whole = facts::facts_as_of_chapter(conn, cursor, chapter, cast);
        ASSERT_TRUE(whole.has_value()) << whole.error().text();
        auto place = facts::chapter_place(conn, cursor, chapter);
        ASSERT_TRUE(place.has_value());
        auto cards = facts::card_fact_map(conn, cast, *place);
        ASSERT_TRUE(cards.has_value());
        EXPECT_EQ(whole->draft_id, draft);
        EXPECT_EQ(whole->ordinal, place->ordinal);
        ASSERT_EQ(whole->entities.size(), cards->size());
        for (std::size_t i = 0; i < cards->size(); ++i) {
          // Few short items: the answer only moves the omitted ones apart.
          auto& card = (*cards)[i];
          std::vector<FactItem> items;
          // Brings the list from card_fact_map into the shape of the whole answer: omitted items
          // go to the end of excluded, the others keep their order. The cards are read anew for
          // each cursor, so this change to them carries nothing over.
          for (auto& item : card.items) (item.omitted ? card.excluded : items).push_back(item);
          const auto& got = whole->entities[i];
          EXPECT_EQ(got.items, items) << "chapter " << chapter << " card " << card.name;
          EXPECT_EQ(got.excluded, card.excluded) << "chapter " << chapter << " card " << card.name;
          EXPECT_EQ(got.future_count, card.future_count);
          EXPECT_EQ(got.conflicts, card.conflicts);
        }
      }
    }
  }
  // The relation state places its edits along the same order: at chapter 1
  // only the link from chapter 21, first of the draft, holds.
  auto r = facts::facts_as_of_chapter(conn, std::nullopt, 1, cast);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->relations.size(), 1u);
  EXPECT_EQ(r->relations[0].at, 1u);
  EXPECT_EQ(r->relations[0].affinity, facts::Affinity::Close);
  // Chapter 3 is fifth, after 21, 20, 1 and 2, hence at = 5. The link from card 2 to card 1 starts
  // there and now decides the pair, though the earlier one points the other way.
  r = facts::facts_as_of_chapter(conn, std::nullopt, 3, cast);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->relations.size(), 1u);
  EXPECT_EQ(r->relations[0].at, 5u);
  EXPECT_NE(r->relations[0].label.find("仇人"), std::string::npos) << r->relations[0].label;
}

// The kept titles are the rows a fresh read gives after every change of a
// chapter's place, title, draft or arc, a volume or a draft, through the
// book's connection or another, and inside a write transaction; a change of
// text alone keeps them.
TEST_F(AsOfTest, TheKeptTitlesFollowTheDraftsOrder) {
  // A second connection to the same file: its writes do not go through conn, so the kept rows must
  // notice them without having carried them out.
  auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  using Row = std::tuple<std::int64_t, std::string, std::optional<std::int64_t>>;
  // Copies the rows into plain tuples, so that two lists loaded separately can be compared by
  // value.
  const auto as_rows = [](const chapters::DraftChapterRows& rows) {
    std::vector<Row> out;
    for (const auto& r : rows) out.emplace_back(r.id, std::string(r.title), r.arc_id);
    return out;
  };
  // Compares the kept rows with a fresh read on the same connection, then hands back what was
  // kept, so that callers can also test whether it is the same object.
  const auto kept = [&] {
    auto rows = chapters::kept_draft_chapter_titles(conn, 1);
    EXPECT_TRUE(rows.has_value());
    auto fresh = chapters::read_draft_chapter_rows(conn, 1, chapters::RowTexts::TitlesOnly);
    EXPECT_TRUE(fresh.has_value());
    if (rows && fresh) {
      EXPECT_EQ(as_rows(**rows), as_rows(*fresh));
    }
    return rows ? *rows : nullptr;
  };
  const auto first = kept();
  // This compares the handles, not the rows: the very same list must come back, both on a second
  // ask and after the change of text below.
  EXPECT_EQ(kept(), first);
  exec_ok(conn, "UPDATE chapters SET content = '改过的正文。' WHERE id = 3");
  EXPECT_EQ(kept(), first);
  // The cases pile up on one book. Sort 99 sends chapter 1 to the end, and volume 9 with sort -1
  // brings chapter 8 to the front, so the order changes as well as the titles.
  const struct Case {
    const char* what;
    bool on_other;
    const char* sql;
  } cases[] = {
      {"a title", false, "UPDATE chapters SET title = '新题' WHERE id = 2"},
      {"a place", false, "UPDATE chapters SET sort = 99 WHERE id = 1"},
      {"an arc", false,
       "INSERT INTO arcs (id, title) VALUES (7, '弧'); "
       "UPDATE chapters SET arc_id = 7 WHERE id = 4"},
      {"a volume", false,
       "INSERT INTO volumes (id, title, sort, draft_id) VALUES (9, '前卷', -1, 1);"
       "UPDATE chapters SET volume_id = 9 WHERE id = 8"},
      {"a chapter deleted elsewhere", true, "UPDATE chapters SET deleted_at = 1 WHERE id = 5"},
      {"a title elsewhere", true, "UPDATE chapters SET title = '别处' WHERE id = 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec_ok(c.on_other ? *other : conn, c.sql);
    // The result is not needed, since the comparison with the fresh read happens inside kept().
    kept();
  }
  // The new title is not committed, but conn already sees it, and so must the kept rows. After the
  // rollback they must lose it again, although no further update has run.
  exec_ok(conn, "BEGIN IMMEDIATE; UPDATE chapters SET title = '未定' WHERE id = 7");
  kept();
  exec_ok(conn, "ROLLBACK");
  kept();
}

// The texts' marks the relation state reads follow a change of text through
// the connection that keeps the titles too, whichever of the two began
// listing the chapters' changes first.
TEST_F(AsOfTest, TheKeptTextMarksFollowATextChangeBesideTheKeptTitles) {
  const auto has_text = [&] {
    auto rows = chapters::kept_draft_chapter_titles(conn, 1);
    EXPECT_TRUE(rows.has_value());
    if (!rows) return false;
    // The titles passed in are the kept ones, which a change of text leaves alone, so the mark has
    // to learn of the change by another way.
    auto scan = relations::load_scan_chapters(conn, **rows);
    EXPECT_TRUE(scan.has_value());
    // Index 2 is chapter 3, the one rewritten below. The test of the size comes first and guards
    // the index.
    return scan && scan->size() == 8 && (*scan)[2].has_text;
  };
  EXPECT_TRUE(has_text());
  // Two spaces count as no text, so the mark must go out although the content is not empty.
  exec_ok(conn, "UPDATE chapters SET content = '  ' WHERE id = 3");
  EXPECT_FALSE(has_text());
  exec_ok(conn, "UPDATE chapters SET content = '又写了。' WHERE id = 3");
  EXPECT_TRUE(has_text());
}

// The relation state kept between answers follows every change of the rows
// it is read from, through the book's connection or another, of the
// relations and of the chapters' order, inside a write and after it is
// taken back.
TEST_F(AsOfTest, TheKeptRelationStateFollowsEachChange) {
  auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  link(1, 1, "关系", 2, "师妹", 2, std::nullopt, "close");
  // "label@at", or "none", of the one relation at chapter 3.
  const auto relation = [&]() -> std::string {
    // The cutoff is the chapter with id 3, wherever it stands: when a case moves that chapter, the
    // cutoff moves with it.
    auto r = facts::facts_as_of_chapter(conn, std::nullopt, 3, std::vector<std::int64_t>{1});
    EXPECT_TRUE(r.has_value()) << r.error().text();
    if (!r || r->relations.empty()) return "none";
    EXPECT_EQ(r->relations.size(), 1u);
    return r->relations[0].label + "@" + std::to_string(r->relations[0].at);
  };
  EXPECT_EQ(relation(), "师妹@2");
  EXPECT_EQ(relation(), "师妹@2");
  // Names the same two people as the link, so the edit and the link compete for one pair.
  const std::string lin_su = R"([{"name":"林远","entityId":1},{"name":"苏晚","entityId":2}])";
  // With chapter 2 at sort 99 the link starts after the cutoff, hence none. With chapter 3 at sort
  // -1 the edit stands at ordinal 1 and the link again lies after the cutoff, so deleting the edit
  // leaves none. Once chapter 3 is back in third place, the link shows again as 故人@2.
  const struct Case {
    const char* what;
    bool on_other;
    std::string sql;
    const char* after;
  } cases[] = {
      {"a link's label", false, "UPDATE entity_links SET label = '仇人' WHERE id = 1", "仇人@2"},
      {"a link's label elsewhere", true, "UPDATE entity_links SET label = '故人' WHERE id = 1",
       "故人@2"},
      {"the link's chapter moved after the cutoff", false,
       "UPDATE chapters SET sort = 99 WHERE id = 2", "none"},
      {"moved back elsewhere", true, "UPDATE chapters SET sort = 1 WHERE id = 2", "故人@2"},
      {"a relation edit", false,
       "INSERT INTO relation_edits (id, actors, chapter_id, label) VALUES (1, '" + lin_su +
           "', 3, '同门')",
       "同门@3"},
      {"a relation edit elsewhere", true, "UPDATE relation_edits SET label = '宿敌' WHERE id = 1",
       "宿敌@3"},
      {"the edit's chapter moved before the link's", false,
       "UPDATE chapters SET sort = -1 WHERE id = 3", "宿敌@1"},
      {"inside a write", false, "BEGIN IMMEDIATE; DELETE FROM relation_edits", "none"},
      {"the write taken back", false, "ROLLBACK", "宿敌@1"},
      {"the edit gone elsewhere, the chapter back", true,
       "DELETE FROM relation_edits; UPDATE chapters SET sort = 2 WHERE id = 3", "故人@2"},
      {"the link gone", false, "DELETE FROM entity_links", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec_ok(c.on_other ? *other : conn, c.sql);
    // The first ask meets the change and the second repeats it on unchanged rows, so a wrong state
    // kept by the first would show in the second.
    EXPECT_EQ(relation(), c.after);
    EXPECT_EQ(relation(), c.after);
  }
}

}  // namespace
}  // namespace quillstead::testing
