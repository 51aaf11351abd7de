/*
 * Fills a fixture book with field rows, links and recorded changes, reads it back through
 * facts::card_timeline_snapshot and compares the lanes that come out. SetUp lays down two drafts,
 * a deleted chapter and a deleted card, and the tests add the rows they need on top. snapshot()
 * fetches the draft's chapter ordinals first, because the read takes them as an argument and
 * places segments by them. segment_lines() then flattens a card's segments to text, so one
 * comparison covers their order as well as their content.
 */
#include "facts/card_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/facts_book.h"

namespace quillstead::testing {
namespace {

using facts::CardTimeline;

// One line per segment: key|value|start|until|origin|warning|terminal|multi.
std::vector<std::string> segment_lines(const CardTimeline& t, std::int64_t card) {
  std::vector<std::string> out;
  // The lanes come out sorted by card and then by the UTF-8 bytes of the key, and the expected
  // lists rely on that: 习惯 (U+4E60) comes before 伤势 (U+4F24), and 身份 (U+8EAB) comes last.
  for (const auto& [key, lane] : t.lanes) {
    if (key.first != card) continue;
    for (const auto& s : lane.segments) {
      out.push_back(lane.key + "|" + s.value + "|" + std::to_string(s.start) + "|" +
                    (s.until ? std::to_string(*s.until) : "-") + "|" +
                    std::string(facts::origin_word(s.origin)) + "|" + s.warning.value_or("-") +
                    "|" + (s.terminal ? "T" : "-") + "|" + (s.multi ? "M" : "-"));
    }
  }
  return out;
}

class CardTimelineTest : public FactsBook {
 protected:
  void SetUp() override {
    FactsBook::SetUp();
    exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
    chapters(5);         // 1…5 in draft 1
    chapters(2, 2, 11);  // 11, 12 in draft 2
    // Created and then deleted, so rows can point at chapter 9 while it has no ordinal; this is
    // what brings out the start-lost and until-lost warnings.
    chapter(9, 1, 9);
    delete_chapter(9);
    exec_ok(conn, "UPDATE chapters SET content='他说：\r\n我回来了。' WHERE id=3");
    card(1, "person", "林远");
    card(2, "person", "苏晚");
    card(3, "item", "青锋剑");
    card(4, "person", "旧人");
    exec_ok(conn, "UPDATE entities SET deleted_at='2026-01-01' WHERE id=4");
  }

  CardTimeline snapshot(std::int64_t draft,
                        std::optional<std::vector<std::int64_t>> ids = std::nullopt) {
    auto ord = facts::draft_ordinals(conn, draft);
    EXPECT_TRUE(ord.has_value());
    std::optional<std::span<const std::int64_t>> list;
    // The span looks into ids, a by-value parameter that outlives the read below. An empty
    // optional means no restriction, while an empty list means no card.
    if (ids) list = *ids;
    auto t = facts::card_timeline_snapshot(conn, draft, *ord, list);
    EXPECT_TRUE(t.has_value()) << t.error().data();
    return t ? std::move(*t) : CardTimeline{};
  }
};

// Draft 1 has chapters 1 to 5, so a chapter's id equals its ordinal here. A row without a start
// chapter begins at 0, and so does one whose start is lost or in another draft; the warning tells
// these apart.
TEST_F(CardTimelineTest, SegmentsCarryPlaceOriginAndWarning) {
  field(1, 1, "身份", "捕快", std::nullopt, 4);
  field(2, 1, "身份", "逃犯", 3);
  // The change names the same card, key, chapter and value as field 2, which turns that segment's
  // origin from author to verified.
  change(1, 1, 3, "身份", "捕快", "逃犯", "我回来了");  // found across CR LF
  field(3, 1, "状态", "重伤", 2);
  change(2, 1, 2, "状态", "", "重伤", "   ");  // blank quote
  field(4, 1, "状态", "阵亡", 5);
  change(3, 1, 5, "状态", "重伤", "阵亡", "不在正文里");
  change(4, 1, 5, "状态", "重伤", "阵亡", "第5章的正文");  // the later id decides
  field(5, 1, "住处", "城南", 9);                          // a deleted chapter: lost
  field(6, 1, "住处", "城北", 11);                         // other draft
  field(7, 1, "住处", "城西", std::nullopt, 12);           // base ending in another draft
  field(8, 1, "习惯", "假死脱身", std::nullopt, 9);        // until lost
  field(9, 1, "习惯", "练剑", 2, 11);  // until in another draft: no warning, no until
  field(10, 1, "伤势", "旧伤", 4, std::nullopt, -1, true);
  change(5, 1, 4, "伤势", "", "旧伤", "第4章");
  // The value is a full-width space and a plain one, so a check for ASCII blanks alone would let
  // it through as a segment.
  field(11, 1, "外号", "　 ");  // blank: declares the key only
  link(12, 1, "关系", 2, "师妹", 2, std::nullopt, "close");
  link(13, 1, "关系", 2, "");
  link(14, 1, "关系", 4, "故人");  // deleted target
  // The label 原主人 does not reach the segment: this key holds one value, shown as the owner's name,
  // and change 6 records that same name.
  link(15, 3, "所有者", 1, "原主人", 1);
  change(6, 3, 1, "所有者", "", "林远", "第1章");
  field(16, 3, "下落", "死对头之死");

  const CardTimeline t = snapshot(1);
  EXPECT_EQ(segment_lines(t, 1), (std::vector<std::string>{
                                     "习惯|假死脱身|0|-|author|结束章已删除，请重新指定|-|-",
                                     "习惯|练剑|2|-|author|-|-|-",
                                     "伤势|旧伤|4|-|verified|已移动但该章节暂未实现|-|-",
                                     "住处|城南|0|-|author|起始章已删除，请重新指定|-|-",
                                     "住处|城北|0|-|author|其他稿|-|-",
                                     "住处|城西|0|-|author|其他稿|-|-",
                                     "关系|苏晚 · 师妹|2|-|author|-|-|M",
                                     "关系|苏晚|0|-|author|-|-|M",
                                     "状态|重伤|2|-|verified|缺原文证据|-|-",
                                     "状态|阵亡|5|-|verified|-|T|-",
                                     "身份|捕快|0|4|author|-|-|-",
                                     "身份|逃犯|3|-|verified|-|-|-",
                                 }));
  EXPECT_EQ(segment_lines(t, 3), (std::vector<std::string>{
                                     "下落|死对头之死|0|-|author|-|T|-",
                                     "所有者|林远|1|-|verified|-|-|-",
                                 }));
  const auto& identity = t.lanes.at({1, "身份"}).segments[1];
  ASSERT_TRUE(identity.evidence.has_value());
  EXPECT_EQ(identity.evidence->chapter_title, "第3章");
  EXPECT_EQ(identity.evidence->quote, "我回来了");
  EXPECT_FALSE(identity.evidence->start_offset.has_value());
  EXPECT_TRUE(t.lanes.at({1, "外号"}).has_empty_entry);
  EXPECT_TRUE(t.lanes.at({1, "外号"}).segments.empty());
  EXPECT_TRUE(t.lanes.at({1, "关系"}).multi);
  EXPECT_FALSE(t.lanes.at({3, "所有者"}).multi);
  EXPECT_EQ(t.lanes.at({1, "关系"}).segments[0].relation_affinity, facts::Affinity::Close);
  EXPECT_EQ(t.entities.size(), 3u);  // the deleted card is not read
  EXPECT_FALSE(t.entities.contains(4));
}

TEST_F(CardTimelineTest, QuoteGoneWhenTheChapterTextChanged) {
  field(1, 1, "状态", "阵亡", 5);
  change(1, 1, 5, "状态", "重伤", "阵亡", "倒在雪里");
  EXPECT_EQ(segment_lines(snapshot(1), 1),
            (std::vector<std::string>{"状态|阵亡|5|-|verified|原句找不到了|T|-"}));
}

// A given list's rows are sorted outside SQLite, and a caller may check the
// quotes itself: neither may change a segment, its order or its warning.
TEST_F(CardTimelineTest, EveryFormOfTheReadGivesTheSameLanes) {
  field(1, 1, "状态", "阵亡", 5);
  change(1, 1, 5, "状态", "重伤", "阵亡", "倒在雪里");  // gone from the text
  field(2, 1, "身份", "逃犯", 3);
  change(2, 1, 3, "身份", "捕快", "逃犯", "我回来了");  // found across CR LF
  field(3, 1, "伤势", "旧伤", 4, std::nullopt, -1, true);
  change(3, 1, 4, "伤势", "", "旧伤", "不在正文里");  // moved: never asked
  // Sort 0 is given outright so that this row ties with field 5 and, after the update below, with
  // both links. Id decides next, then field before link, which gives link 4, field 5, field 9,
  // link 9.
  field(9, 1, "关系", "旧识", std::nullopt, std::nullopt, 0);
  link(9, 1, "关系", 2, "师妹");  // the same sort and id as the field
  link(4, 1, "关系", 3, "佩剑");
  field(5, 1, "关系", "同乡", std::nullopt, std::nullopt, 0);
  field(6, 2, "身份", "医女", 2);
  exec_ok(conn, "UPDATE entity_links SET sort=0 WHERE id IN (4,9)");

  auto ord = facts::draft_ordinals(conn, 1);
  ASSERT_TRUE(ord.has_value());
  std::vector<std::pair<std::int64_t, std::string>> asked;
  // Takes the place of the read's own quote check and logs its calls, so the test sees which
  // quotes are asked about as well as the result.
  const facts::QuoteHeld held = [&](std::int64_t chapter,
                                    std::string_view quote) -> db::Result<bool> {
    asked.emplace_back(chapter, std::string(quote));
    // CR LF pairs are replaced before single CRs; the other way round a pair would become two line
    // feeds.
    auto text = db::query_value<std::string>(
        conn,
        "SELECT replace(replace(content,char(13)||char(10),char(10)),char(13),char(10)) "
        "FROM chapters WHERE id=?1",
        chapter);
    if (!text) return std::unexpected(std::move(text.error()));
    return *text && (*text)->find(quote) != std::string::npos;
  };
  const std::vector<std::int64_t> ids = {2, 1};
  auto checked = facts::card_timeline_snapshot(conn, 1, *ord, ids, held);
  ASSERT_TRUE(checked.has_value()) << checked.error().data();

  const CardTimeline all = snapshot(1);
  const std::vector<std::string> first = segment_lines(all, 1);
  EXPECT_EQ(first, (std::vector<std::string>{
                       "伤势|旧伤|4|-|verified|已移动但该章节暂未实现|-|-",
                       "关系|青锋剑 · 佩剑|0|-|author|-|-|M",  // sort, then id
                       "关系|同乡|0|-|author|-|-|-",
                       "关系|旧识|0|-|author|-|-|-",  // the field before the link
                       "关系|苏晚 · 师妹|0|-|author|-|-|M",
                       "状态|阵亡|5|-|verified|原句找不到了|T|-",
                       "身份|逃犯|3|-|verified|-|-|-",
                   }));
  const CardTimeline given = snapshot(1, ids);
  EXPECT_EQ(segment_lines(given, 1), first);
  EXPECT_EQ(segment_lines(*checked, 1), first);
  EXPECT_EQ(segment_lines(given, 2), segment_lines(all, 2));
  EXPECT_EQ(segment_lines(*checked, 2), segment_lines(all, 2));
  // One question per verified row that has not moved: field 3 is missing although its quote is not
  // in chapter 4, and field 6 has no change to check.
  EXPECT_EQ(asked,
            (std::vector<std::pair<std::int64_t, std::string>>{{5, "倒在雪里"}, {3, "我回来了"}}));
}

// Change 3 is left out for being marked false, change 4 for its draft and change 5 for its status,
// which leaves 1 and 2. A pending change gives the key a lane, yet no segment.
TEST_F(CardTimelineTest, PendingChangesBecomeConflictsOfTheirDraft) {
  change(1, 2, 3, "身份", "郎中", "刺客", "第3章", "pending", "changed");
  change(2, 2, 4, "身份", "郎中", "杀手", "", "pending", "unsure");
  change(3, 2, 4, "身份", "郎中", "商人", "", "pending", "false");
  change(4, 2, 11, "身份", "郎中", "剑客", "", "pending", "changed");
  change(5, 2, 2, "身份", "郎中", "医者", "", "rejected", "changed");
  const CardTimeline t = snapshot(1);
  const auto& lane = t.lanes.at({2, "身份"});
  ASSERT_EQ(lane.conflicts.size(), 2u);
  EXPECT_EQ(lane.conflicts[0].id, 1);
  EXPECT_EQ(lane.conflicts[0].ordinal, 3u);
  EXPECT_EQ(lane.conflicts[0].current, "郎中");
  EXPECT_EQ(lane.conflicts[0].proposed, "刺客");
  ASSERT_TRUE(lane.conflicts[0].evidence.has_value());
  EXPECT_EQ(lane.conflicts[0].evidence->quote, "第3章");
  EXPECT_FALSE(lane.conflicts[1].evidence.has_value());  // blank quote
  EXPECT_TRUE(lane.segments.empty());

  const CardTimeline script = snapshot(2);
  ASSERT_EQ(script.lanes.at({2, "身份"}).conflicts.size(), 1u);
  // Chapter 11 is the first of draft 2, so the ordinal is 1, counted within the draft that was
  // asked for.
  EXPECT_EQ(script.lanes.at({2, "身份"}).conflicts[0].ordinal, 1u);
}

// Chapter 9 is deleted and belonged to draft 1, yet the deletion is what draft 2 reports; 其他稿 is
// used for chapter 1, which still exists in draft 1.
TEST_F(CardTimelineTest, ScreenplayDraftsSayEpisode) {
  field(1, 1, "身份", "捕快", 9);
  field(2, 1, "身份", "逃犯", 11, std::nullopt, -1, true);
  field(3, 1, "身份", "游侠", std::nullopt, 9);
  field(4, 1, "身份", "书生", 1);
  EXPECT_EQ(segment_lines(snapshot(2), 1), (std::vector<std::string>{
                                               "身份|捕快|0|-|author|起始集已删除，请重新指定|-|-",
                                               "身份|逃犯|1|-|author|已移动但该集暂未实现|-|-",
                                               "身份|游侠|0|-|author|结束集已删除，请重新指定|-|-",
                                               "身份|书生|0|-|author|其他稿|-|-",
                                           }));
}

TEST_F(CardTimelineTest, CardListRestrictsEveryRead) {
  field(1, 1, "身份", "捕快");
  link(2, 2, "关系", 1, "师兄");
  change(1, 1, 3, "身份", "捕快", "刺客", "", "pending");
  EXPECT_TRUE(snapshot(1, std::vector<std::int64_t>{}).entities.empty());
  EXPECT_TRUE(snapshot(1, std::vector<std::int64_t>{}).lanes.empty());
  // Card 4 is named but deleted, so just card 1 is read.
  const CardTimeline one = snapshot(1, std::vector<std::int64_t>{1, 4});
  EXPECT_EQ(one.entities.size(), 1u);
  EXPECT_EQ(one.lanes.size(), 1u);  // the link of card 2 to card 1 stays out
  EXPECT_EQ(one.lanes.at({1, "身份"}).conflicts.size(), 1u);
  EXPECT_EQ(snapshot(1).entities.size(), 3u);  // cards without rows too
}

TEST_F(CardTimelineTest, AnUnknownAffinityWordFailsTheRead) {
  field(1, 1, "关系", "旧识");
  // The table's own check would refuse the word, so checks are switched off to get it stored.
  exec_ok(conn, "PRAGMA ignore_check_constraints=ON");
  exec_ok(conn, "INSERT INTO relation_note_affinities VALUES (1,1,'Friendly')");
  auto ord = facts::draft_ordinals(conn, 1);
  auto t = facts::card_timeline_snapshot(conn, 1, *ord, std::nullopt);
  // One bad word fails the whole read instead of being dropped, and the error text repeats the
  // word.
  ASSERT_FALSE(t.has_value());
  EXPECT_NE(t.error().data().find("Friendly"), std::string::npos) << t.error().data();
}

// An empty list still gives a valid array, not an empty text.
TEST(CardIdsJson, IsACompactArray) {
  const std::vector<std::int64_t> ids = {3, 8, 15};
  EXPECT_EQ(facts::card_ids_json(ids), "[3,8,15]");
  EXPECT_EQ(facts::card_ids_json({}), "[]");
}

}  // namespace
}  // namespace quillstead::testing
