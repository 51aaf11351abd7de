// The registry view on a real book file: each passage found again in the
// current chapter text with its live state, where a lost passage may have
// gone, what a chapter view pulls in, which links hold, and the JSON form.
#include "foreshadow/registry_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foreshadow/anchors.h"
#include "support/fixture_book.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

using testing::exec_ok;

// Writes chapters and registry rows by SQL, reads them through load_registry_view and compares the
// result. anchor() registers a passage on the text of that moment; a test then changes the text,
// title or chapter and calls position() where the edit is to be remembered. The order anchor,
// set_content, position matters, because both helpers hash the content as it is when they are
// called.
class RegistryViewTest : public testing::FixtureBook {
 protected:
  std::int64_t volume = 0;

  void SetUp() override {
    volume = insert("INSERT INTO volumes (title, sort, draft_id) VALUES ('卷二', 10, 1)");
  }
  // Takes statements without parameters. The id is that of the last row inserted on this
  // connection, so sql must end with the insert whose id is wanted.
  std::int64_t insert(const std::string& sql) {
    exec_ok(conn, sql);
    return conn.last_insert_rowid();
  }
  // Returns void because an ASSERT macro leaves the function it stands in. A failure ends only
  // run(); the helper that called it goes on.
  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    auto r = db::execute(conn, sql, args...);
    ASSERT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().debug());
  }
  // sort gives the place in reading order. A chapter of another draft needs both in_volume and
  // draft, since the default volume belongs to draft 1.
  std::int64_t chapter(const std::string& title, const std::string& content, int sort,
                       std::optional<std::int64_t> in_volume = std::nullopt,
                       std::int64_t draft = 1) {
    run("INSERT INTO chapters (volume_id, draft_id, title, sort, content) VALUES (?1, ?2, ?3, ?4, "
        "?5)",
        in_volume.value_or(volume), draft, title, sort, content);
    return conn.last_insert_rowid();
  }
  // A failed query or a missing row gives an empty string, on which anchor() reports that the
  // quote was not found.
  std::string content(std::int64_t chapter_id) {
    auto text = db::query_value<std::string>(conn, "SELECT content FROM chapters WHERE id = ?1",
                                             chapter_id);
    return text && *text ? **text : std::string();
  }
  void set_content(std::int64_t chapter_id, const std::string& text) {
    run("UPDATE chapters SET content = ?2 WHERE id = ?1", chapter_id, text);
  }
  // Turns a byte offset, as std::string::find gives it, into the UTF-16 units the registry stores.
  // The result is dereferenced at once, so byte must lie on a character boundary inside text.
  static std::uint64_t utf16_at(const std::string& text, std::size_t byte) {
    return text::utf16_of_byte(text, text::ByteOffset{byte})->value;
  }
  // Registers the first occurrence of `quote` in the chapter's current text.
  std::int64_t anchor(std::int64_t chapter_id, const std::string& quote) {
    const auto text = content(chapter_id);
    const auto byte = text.find(quote);
    EXPECT_NE(byte, std::string::npos) << quote;
    auto title =
        db::query_value<std::string>(conn, "SELECT title FROM chapters WHERE id = ?1", chapter_id);
    const auto start = static_cast<std::int64_t>(utf16_at(text, byte));
    run("INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, quote, "
        "start_offset, end_offset, source_hash, unique_quote) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, "
        "?7)",
        chapter_id, **title, quote, start,
        start + static_cast<std::int64_t>(text::utf16_length(quote)), anchor_source_hash(text),
        find_unique_occurrence(text, quote) ? 1 : 0);
    return conn.last_insert_rowid();
  }
  // Where the last edit left the passage, on the chapter's current text.
  void position(std::int64_t anchor_id, const std::string& quote, std::int64_t start,
                std::int64_t end, std::optional<std::string> removed = std::nullopt) {
    auto chapter_id = db::query_value<std::int64_t>(
        conn, "SELECT chapter_id FROM foreshadow_registry_anchors WHERE id = ?1", anchor_id);
    run("INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, start_offset, "
        "end_offset, "
        "source_hash, removed_quote) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        anchor_id, quote, start, end, anchor_source_hash(content(**chapter_id)), removed);
  }
  std::int64_t clue(std::int64_t anchor_id, std::optional<std::int64_t> group = std::nullopt) {
    run("INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (?1)", anchor_id);
    const auto id = conn.last_insert_rowid();
    if (group)
      run("INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (?1, ?2)", id,
          *group);
    return id;
  }
  std::int64_t reveal(const std::string& title, std::optional<std::int64_t> anchor_id) {
    run("INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) VALUES (?1, 'reveal', "
        "?2)",
        title, anchor_id);
    return conn.last_insert_rowid();
  }
  void link(std::int64_t clue_id, std::int64_t reveal_id) {
    run("INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES (?1, ?2, "
        "'direct', '因')",
        clue_id, reveal_id);
  }
  // Also checks that no transaction is left open after loading, so it cannot be used while a test
  // holds one itself. ASSERT macros do not work in a function that returns a value, hence the
  // empty view after a failure.
  RegistryView view(std::optional<std::int64_t> in_chapter = std::nullopt) {
    auto v = load_registry_view(conn, in_chapter);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().debug());
    EXPECT_FALSE(conn.in_transaction());
    return v ? std::move(*v) : RegistryView{};
  }
  // The pointer refers into v, so a test that keeps the result must keep the view in a variable
  // too.
  static const AnchorView* find(const RegistryView& v, std::int64_t id) {
    auto it = std::find_if(v.anchors.begin(), v.anchors.end(),
                           [&](const AnchorView& a) { return a.id == id; });
    return it == v.anchors.end() ? nullptr : &*it;
  }
  // This and the two helpers below keep the order of the view, so comparing with a list checks the
  // sorting as well.
  static std::vector<std::int64_t> anchor_ids(const RegistryView& v) {
    std::vector<std::int64_t> ids;
    for (const auto& a : v.anchors) ids.push_back(a.id);
    return ids;
  }
  static std::vector<std::int64_t> clue_ids(const RegistryView& v) {
    std::vector<std::int64_t> ids;
    for (const auto& c : v.clues) ids.push_back(c.id);
    return ids;
  }
  static std::vector<std::int64_t> reveal_ids(const RegistryView& v) {
    std::vector<std::int64_t> ids;
    for (const auto& r : v.reveals) ids.push_back(r.id);
    return ids;
  }
};

// All five keys are written even when there is nothing to show, for the whole book and for a
// chapter without passages alike.
TEST_F(RegistryViewTest, AnEmptyRegistryGivesFourEmptyLists) {
  EXPECT_EQ(serialize_registry_view(view()),
            R"({"session":"","anchors":[],"clues":[],"reveals":[],"links":[]})");
  const auto lone = chapter("空章", "无事", 1);
  EXPECT_EQ(serialize_registry_view(view(lone)),
            R"({"session":"","anchors":[],"clues":[],"reveals":[],"links":[]})");
}

// One passage per chapter, each left by a different edit; read in one view.
TEST_F(RegistryViewTest, EachPassageIsFoundAgainWithItsLiveState) {
  // 𠀀 lies outside the BMP and takes the units 2 and 3, after 开 at 0 and 头 at 1. The passage is
  // therefore expected at 4–8, not at 3–7.
  const auto in_place = chapter("旧题", "开头𠀀林远拔剑出鞘。", 1);
  const auto a_in_place = anchor(in_place, "林远拔剑");
  // Only the title changes, so the text hash still fits and the passage stays normal. The view
  // must show the current title, not the one stored with the anchor.
  run("UPDATE chapters SET title = '新题' WHERE id = ?1", in_place);

  const auto edited = chapter("二", "他看见一枚铜钱。", 2);
  const auto a_edited = anchor(edited, "一枚铜钱");
  set_content(edited, "他看见一枚银钱。");
  // The edited quote stands at 3–7, where the registered one stood. This row keeps the passage
  // live although 一枚铜钱 is gone from the text.
  position(a_edited, "一枚银钱", 3, 7);

  const auto cut = chapter("三", "甲乙丙丁的秘密在此。", 3);
  const auto a_cut = anchor(cut, "秘密在此");
  set_content(cut, "甲乙丙丁的。");
  // The cut left a point at 5, just after 的. The view is expected to show the text that went, at
  // 5–9 where it stood.
  position(a_cut, "", 5, 5, "秘密在此");

  // Edited into another text, then cut, and that text stands elsewhere now.
  const auto recut = chapter("四", "前文旧话。", 4);
  const auto a_recut = anchor(recut, "旧话");
  set_content(recut, "前文。后来新话。");
  // 新话 now stands at 5–7, but the expected offsets are 2–4, at the point of the cut: the view does
  // not jump to the other place. The state is changed and not deleted because the text still
  // occurs in the chapter.
  position(a_recut, "", 2, 2, "新话");

  // A repeated quote is not searched for once the text changed elsewhere.
  const auto repeated = chapter("五", "风起。风起。", 5);
  const auto a_repeated = anchor(repeated, "风起");
  // With two equal quotes and a stale hash the passage cannot be told apart, so it is not live; as
  // the quote still occurs, the state is changed. In the next chapter the quote is gone
  // altogether, which makes it deleted.
  set_content(repeated, "风起。风起。又一句");
  const auto gone = chapter("六", "雨落。雨落。", 6);
  const auto a_gone = anchor(gone, "雨落");
  set_content(gone, "晴天。");

  const auto soft = chapter("七", "夜半钟声。", 7);
  const auto a_soft = anchor(soft, "钟声");
  const auto after_soft = chapter("八", "无关。", 8);
  // Soft deletion keeps the row and its content. 八, the next live chapter in reading order, is the
  // one reselect_chapter_id must name.
  run("UPDATE chapters SET deleted_at = 'x' WHERE id = ?1", soft);

  const auto dropped = chapter("九", "一去不返。", 9);
  const auto a_dropped = anchor(dropped, "不返");
  run("DELETE FROM chapters WHERE id = ?1", dropped);
  // The same text in a new row, which takes the freed id, does not bring it back.
  EXPECT_EQ(chapter("十", "一去不返。", 10), dropped);

  const auto last = chapter("末", "尾声在此。", 11);
  const auto a_last = anchor(last, "尾声");
  run("UPDATE chapters SET deleted_at = 'x' WHERE id = ?1", last);

  for (const auto id :
       {a_in_place, a_edited, a_cut, a_recut, a_repeated, a_gone, a_soft, a_dropped, a_last}) {
    clue(id);
  }
  const auto v = view();

  struct Case {
    const char* name;
    std::int64_t id;
    bool live;
    AnchorLiveState state;
    std::string title, quote;
    std::uint64_t start, end;
    bool chapter_deleted;
    std::optional<std::int64_t> reselect;
  };
  const Case cases[] = {
      {"in place, retitled",
       a_in_place,
       true,
       AnchorLiveState::Normal,
       "新题",
       "林远拔剑",
       4,
       8,
       false,
       {}},
      {"edited inside",
       a_edited,
       true,
       AnchorLiveState::Changed,
       "二",
       "一枚银钱",
       3,
       7,
       false,
       {}},
      {"cut out", a_cut, false, AnchorLiveState::Deleted, "三", "秘密在此", 5, 9, false, {}},
      {"cut text elsewhere",
       a_recut,
       false,
       AnchorLiveState::Changed,
       "四",
       "新话",
       2,
       4,
       false,
       {}},
      {"repeated, still there",
       a_repeated,
       false,
       AnchorLiveState::Changed,
       "五",
       "风起",
       0,
       2,
       false,
       {}},
      {"repeated, gone", a_gone, false, AnchorLiveState::Deleted, "六", "雨落", 0, 2, false, {}},
      {"chapter deleted softly", a_soft, false, AnchorLiveState::Deleted, "七", "钟声", 2, 4, true,
       after_soft},
      {"chapter row deleted",
       a_dropped,
       false,
       AnchorLiveState::Deleted,
       "九",
       "不返",
       2,
       4,
       true,
       {}},
      {"last chapter deleted",
       a_last,
       false,
       AnchorLiveState::Deleted,
       "末",
       "尾声",
       0,
       2,
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* a = find(v, c.id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->live, c.live);
    EXPECT_EQ(live_state_name(a->state), live_state_name(c.state));
    EXPECT_EQ(a->shown.chapter_title, c.title);
    EXPECT_EQ(a->shown.quote, c.quote);
    EXPECT_EQ(a->shown.start_offset, c.start);
    EXPECT_EQ(a->shown.end_offset, c.end);
    EXPECT_EQ(a->chapter_deleted, c.chapter_deleted);
    if (c.id != a_last) {
      EXPECT_EQ(a->reselect_chapter_id, c.reselect);
    }
    // This holds for 不返 too, although the new chapter 十 contains it exactly once.
    EXPECT_FALSE(a->found_passage);
    EXPECT_TRUE(a->clue);
    EXPECT_FALSE(a->reveal);
  }
  // The last chapter of the catalogue falls back to the live one before it.
  const auto before_last = *db::query_value<std::int64_t>(
      conn, "SELECT id FROM chapters WHERE title = '十' AND deleted_at IS NULL");
  EXPECT_EQ(find(v, a_last)->reselect_chapter_id, before_last);
  EXPECT_EQ(find(v, a_in_place)->registered_quote, "林远拔剑");
  EXPECT_EQ(find(v, a_edited)->registered_quote, "一枚铜钱");
  EXPECT_FALSE(find(v, a_repeated)->registered_unique);

  // Live chapters in reading order, then the ones that are not live.
  EXPECT_EQ(anchor_ids(v),
            (std::vector<std::int64_t>{a_in_place, a_edited, a_cut, a_recut, a_repeated, a_gone,
                                       a_last, a_soft, a_dropped}));

  // Restoring the chapter makes its passage locatable again, without a write.
  run("UPDATE chapters SET deleted_at = NULL WHERE id = ?1", soft);
  const auto after_restore = view();
  const auto* restored = find(after_restore, a_soft);
  ASSERT_NE(restored, nullptr);
  // The content did not change while the chapter was deleted, so the registered hash and offsets
  // fit again.
  EXPECT_TRUE(restored->live);
  EXPECT_FALSE(restored->reselect_chapter_id);
}

// An offer needs the lost quote exactly once in the other chapters of the same draft. The four cut
// passages cover one hit, a hit in each of two chapters, two hits in one chapter, and a hit in
// another draft only.
TEST_F(RegistryViewTest, APassageMovedOnceIntoAnotherChapterIsOffered) {
  const auto from = chapter("原处", "原来的句子：月下独酌。", 1);
  const auto moved = anchor(from, "月下独酌");
  set_content(from, "原来的句子：");
  position(moved, "", 6, 6, "月下独酌");
  const auto to = chapter("新处", "他在别处写下月下独酌。", 2);

  const auto twice_from = chapter("甲", "花间一壶酒。", 3);
  const auto twice = anchor(twice_from, "花间一壶");
  set_content(twice_from, "酒。");
  position(twice, "", 0, 0, "花间一壶");
  chapter("乙", "花间一壶", 4);
  chapter("丙", "又是花间一壶", 5);

  const auto doubled_from = chapter("丁", "举杯邀明月。", 6);
  const auto doubled = anchor(doubled_from, "举杯邀明月");
  set_content(doubled_from, "。");
  position(doubled, "", 0, 0, "举杯邀明月");
  chapter("戊", "举杯邀明月，举杯邀明月", 7);

  // Another draft does not count.
  const auto other = insert("INSERT INTO drafts (kind, title, sort) VALUES ('novel', '外传', 2)");
  const auto elsewhere_from = chapter("己", "对影成三人。", 8);
  const auto elsewhere = anchor(elsewhere_from, "对影成三人");
  set_content(elsewhere_from, "。");
  position(elsewhere, "", 0, 0, "对影成三人");
  chapter("外一", "对影成三人", 0,
          std::optional<std::int64_t>(
              insert("INSERT INTO volumes (title, sort, draft_id) VALUES ('外', 0, " +
                     std::to_string(other) + ")")),
          other);

  for (const auto id : {moved, twice, doubled, elsewhere}) clue(id);
  const auto v = view();
  const auto* found = find(v, moved);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(live_state_name(found->state), "deleted");
  ASSERT_TRUE(found->found_passage);
  EXPECT_EQ(serialize_anchor_passage(*found->found_passage),
            R"({"chapterId":)" + std::to_string(to) +
                R"(,"chapterTitle":"新处","quote":"月下独酌","start":6,"end":10})");
  for (const auto id : {twice, doubled, elsewhere}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(find(v, id)->found_passage);
  }
  // The chapter view never offers one.
  const auto local = view(from);
  ASSERT_NE(find(local, moved), nullptr);
  EXPECT_FALSE(find(local, moved)->found_passage);
}

// Builds all chapters first, then reads one view and compares it with the collected cases. A lost
// quote is looked for across the draft, so a quote added here must not turn up in the text of
// another case unless that is intended.
TEST_F(RegistryViewTest, WhereALostPassageIsFoundAgain) {
  int sort = 100;
  // A chapter holding `quote` that is then cut from it.
  std::map<std::int64_t, std::int64_t> home_of;  // anchor → its chapter
  // No position row is written. The quote was unique, the hash no longer fits and the text does
  // not contain the quote any more, which is enough for the state deleted.
  auto lost = [&](const std::string& quote) {
    ++sort;
    const auto from = chapter("原" + std::to_string(sort), "前文" + quote + "后文", sort);
    const auto id = anchor(from, quote);
    set_content(from, "前文后文");
    home_of[id] = from;
    return id;
  };
  auto page = [&](const std::string& text) { return chapter("页", text, ++sort); };
  struct Expect {
    std::int64_t anchor;
    std::optional<std::int64_t> chapter;
    std::string text;  // the chapter's text, for the offsets
    std::string quote;
  };
  std::vector<Expect> cases;
  // Only notes what is expected. A chapter made later could still add a second hit and take an
  // offer away, so checking has to wait for the last one.
  auto expect = [&](std::int64_t a, std::optional<std::int64_t> c, const std::string& text,
                    const std::string& quote) {
    cases.push_back({a, c, text, quote});
  };

  // Once in one other chapter, after CRLF lines and a character outside the
  // BMP: offsets in UTF-16 units.
  const std::string crlf = "第一行\r\n😀第二行\r\n铜镜在匣中";
  const auto moved = lost("铜镜在匣中");
  expect(moved, page(crlf), crlf, "铜镜在匣中");
  // In two chapters, or twice in one (overlapping repeats too): none.
  const auto spread = lost("两处都有");
  page("两处都有");
  page("这里也两处都有");
  expect(spread, std::nullopt, "", "");
  // 哈哈哈 holds 哈哈 at 0 and again at 1. A search that jumped past the first hit would count only one
  // and make an offer.
  const auto twice = lost("哈哈");
  page("哈哈哈");
  expect(twice, std::nullopt, "", "");
  // Two passages with one quote: each looks outside its own chapter, so
  // both find the one chapter that holds it.
  const auto first = lost("同一句话");
  const auto second = lost("同一句话");
  const std::string shared = "别处：同一句话";
  const auto holder = page(shared);
  expect(first, holder, shared, "同一句话");
  expect(second, holder, shared, "同一句话");
  // One quote inside another: both found in the chapter holding the longer.
  const auto outer = lost("井底的旧钥匙");
  const auto inner = lost("旧钥匙");
  const std::string well = "他在井底的旧钥匙旁坐下";
  const auto at_well = page(well);
  expect(outer, at_well, well, "井底的旧钥匙");
  expect(inner, at_well, well, "旧钥匙");
  // A quote back, once, in the chapter of a passage that is no longer lost:
  // found there.
  const auto back = lost("回到原处");
  // This chapter loses 再一次 and gets it back below, together with 回到原处. Its own passage is then no
  // longer lost, while the other one is found here at 5–9, after 前文再一次.
  const auto home = lost("再一次");
  const std::string returned = "前文再一次回到原处后文";
  set_content(home_of[home], returned);
  expect(back, home_of[home], returned, "回到原处");

  for (const auto& c : cases) clue(c.anchor);
  const auto v = view();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quote + " " + std::to_string(c.anchor));
    const auto* a = find(v, c.anchor);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(live_state_name(a->state), "deleted");
    if (!c.chapter) {
      EXPECT_FALSE(a->found_passage);
      continue;
    }
    ASSERT_TRUE(a->found_passage);
    // Worked out from the text by the conversion that anchor() uses, so a case carries the text
    // and no numbers of its own.
    const auto start = utf16_at(c.text, c.text.find(c.quote));
    EXPECT_EQ(a->found_passage->chapter_id, *c.chapter);
    EXPECT_EQ(a->found_passage->quote, c.quote);
    EXPECT_EQ(a->found_passage->start_offset, start);
    EXPECT_EQ(a->found_passage->end_offset, start + text::utf16_length(c.quote));
  }
  EXPECT_EQ(find(v, moved)->found_passage->start_offset, 12u);  // 3 + 2 + 2 + 3 + 2
  // home got no clue in the loop above, so this line also needs the whole-book view to list an
  // anchor that no clue or reveal uses.
  EXPECT_NE(live_state_name(find(v, home)->state), "deleted");
}

// Deleted drafts are filtered passage by passage, not group by group. A clue whose head passage is
// hidden keeps the head's id and takes the member's passage as its own; a clue with no passage
// left disappears. A link goes when either of its ends is hidden.
TEST_F(RegistryViewTest, PassagesInDeletedDraftsAreLeftOut) {
  const auto gone_draft =
      insert("INSERT INTO drafts (kind, title, sort, deleted_at) VALUES ('novel', '弃稿', 3, 'x')");
  const auto gone_volume = insert("INSERT INTO volumes (title, sort, draft_id) VALUES ('弃', 0, " +
                                  std::to_string(gone_draft) + ")");
  const auto gone = chapter("弃一", "旧稿里的伏笔与揭示。", 0, gone_volume, gone_draft);
  const auto here = chapter("一", "这里的伏笔与揭示。", 1);

  // Head in the deleted draft, member here.
  const auto head = clue(anchor(gone, "伏笔"));
  const auto member_anchor = anchor(here, "伏笔");
  clue(member_anchor, head);
  // Wholly in the deleted draft, linked to a live reveal.
  const auto hidden_clue = clue(anchor(gone, "旧稿"));
  const auto live_reveal = reveal("明处", anchor(here, "揭示"));
  link(hidden_clue, live_reveal);
  // A reveal in the deleted draft, linked from the group above.
  const auto hidden_reveal = reveal("暗处", anchor(gone, "揭示"));
  link(head, hidden_reveal);
  link(head, live_reveal);
  // A reveal without a passage stays.
  const auto bare = reveal("无处", std::nullopt);

  const auto v = view();
  ASSERT_EQ(v.clues.size(), 1U);
  EXPECT_EQ(v.clues[0].id, head);
  EXPECT_EQ(v.clues[0].anchor_id, member_anchor);
  EXPECT_EQ(v.clues[0].anchor_ids, (std::vector<std::int64_t>{member_anchor}));
  EXPECT_EQ(reveal_ids(v), (std::vector<std::int64_t>{live_reveal, bare}));
  ASSERT_EQ(v.links.size(), 1U);
  EXPECT_EQ(v.links[0].clue_id, head);
  EXPECT_EQ(v.links[0].reveal_id, live_reveal);
  for (const auto& a : v.anchors) EXPECT_EQ(a.chapter_id, here);
}

// A chapter view starts from the passages in the chapter, completes their clue groups and follows
// the links to the other side. Chapter 一 brings in x with its member passage in 二, and r in 三.
// Clue y stays out although it shares chapter 二 with that member.
TEST_F(RegistryViewTest, AChapterViewHoldsItsPassagesAndWhatTheyLinkTo) {
  const auto one = chapter("一", "伏笔甲在此。", 1);
  const auto two = chapter("二", "伏笔甲又见。伏笔乙。", 2);
  const auto three = chapter("三", "真相大白。", 3);
  const auto four = chapter("四", "另一个揭示。", 4);
  const auto empty = chapter("五", "空空如也。", 5);

  const auto head_anchor = anchor(one, "伏笔甲");
  const auto x = clue(head_anchor);
  const auto member_anchor = anchor(two, "伏笔甲又见");
  clue(member_anchor, x);
  const auto reveal_anchor = anchor(three, "真相大白");
  const auto r = reveal("真相", reveal_anchor);
  link(x, r);
  const auto y = clue(anchor(two, "伏笔乙"));
  const auto other = reveal("另一个", anchor(four, "另一个揭示"));
  link(y, other);

  const auto local = view(one);
  EXPECT_EQ(clue_ids(local), (std::vector<std::int64_t>{x}));
  EXPECT_EQ(local.clues[0].anchor_ids, (std::vector<std::int64_t>{head_anchor, member_anchor}));
  EXPECT_EQ(reveal_ids(local), (std::vector<std::int64_t>{r}));
  EXPECT_EQ(anchor_ids(local),
            (std::vector<std::int64_t>{head_anchor, member_anchor, reveal_anchor}));
  ASSERT_EQ(local.links.size(), 1U);
  EXPECT_TRUE(local.links[0].live);
  EXPECT_TRUE(find(local, reveal_anchor)->reveal);
  EXPECT_FALSE(find(local, reveal_anchor)->clue);

  // From the reveal's side the linked clue comes in with both passages.
  const auto from_reveal = view(three);
  EXPECT_EQ(clue_ids(from_reveal), (std::vector<std::int64_t>{x}));
  EXPECT_EQ(anchor_ids(from_reveal),
            (std::vector<std::int64_t>{head_anchor, member_anchor, reveal_anchor}));

  // x comes in through its member passage and y through its own, and each brings its reveal.
  const auto both = view(two);
  EXPECT_EQ(clue_ids(both), (std::vector<std::int64_t>{x, y}));
  EXPECT_EQ(reveal_ids(both), (std::vector<std::int64_t>{r, other}));

  EXPECT_EQ(serialize_registry_view(view(empty)),
            R"({"session":"","anchors":[],"clues":[],"reveals":[],"links":[]})");

  // A lost passage in a chapter view carries neither offer.
  run("UPDATE chapters SET deleted_at = 'x' WHERE id = ?1", three);
  const auto lost = view(one);
  const auto text = serialize_registry_view(lost);
  EXPECT_EQ(text.find("reselectChapterId"), std::string::npos) << text;
  EXPECT_EQ(live_state_name(find(lost, reveal_anchor)->state), "deleted");
  EXPECT_FALSE(lost.links[0].live);
  EXPECT_NE(serialize_registry_view(view()).find(R"("reselectChapterId":)" + std::to_string(four)),
            std::string::npos);
}

// Crosses three clues with three reveals. In chapter 一 the reveal 后面 stands at 6–8: 开端 ends at 2
// and holds, while 后面的线索 covers 6–11 and overlaps it. Both come before the reveal in chapter 二. A
// reveal without a passage and a clue from another draft have no order to hold by, so their links
// are listed with live false.
TEST_F(RegistryViewTest, ALinkHoldsOnlyWhenALiveCluePassageComesBeforeTheReveal) {
  const auto one = chapter("一", "开端的线索。后面的线索。", 1);
  const auto two = chapter("二", "揭晓。", 2);
  const auto other_draft =
      insert("INSERT INTO drafts (kind, title, sort) VALUES ('novel', '外传', 2)");
  const auto other_volume = insert("INSERT INTO volumes (title, sort, draft_id) VALUES ('外', 0, " +
                                   std::to_string(other_draft) + ")");
  const auto outside = chapter("外一", "外传线索。", 0, other_volume, other_draft);

  const auto in_one = reveal("章内", anchor(one, "后面"));
  const auto in_two = reveal("下一章", anchor(two, "揭晓"));
  const auto unbound = reveal("未定", std::nullopt);

  const auto early = clue(anchor(one, "开端"));
  const auto late = clue(anchor(one, "后面的线索"));
  const auto foreign = clue(anchor(outside, "外传线索"));
  for (const auto c : {early, late, foreign}) {
    for (const auto r : {in_one, in_two, unbound}) link(c, r);
  }
  const auto v = view();
  std::map<std::pair<std::int64_t, std::int64_t>, bool> live;
  for (const auto& l : v.links) live[{l.clue_id, l.reveal_id}] = l.live;
  const std::map<std::pair<std::int64_t, std::int64_t>, bool> expected{
      {{early, in_one}, true},    {{early, in_two}, true},    {{early, unbound}, false},
      {{late, in_one}, false},    {{late, in_two}, true},     {{late, unbound}, false},
      {{foreign, in_one}, false}, {{foreign, in_two}, false}, {{foreign, unbound}, false},
  };
  EXPECT_EQ(live, expected);

  // A clue passage that cannot be located does not hold the link.
  set_content(one, "全改了。");
  for (const auto& l : view().links) EXPECT_FALSE(l.live && l.clue_id == early) << l.reveal_id;
}

// Compares the text itself, since comparing parsed JSON could hide a change of key order. In
// 线索。揭示。 the two passages stand at 0–2 and 3–5.
TEST_F(RegistryViewTest, TheJsonKeepsItsKeyOrder) {
  const auto one = chapter("一", "线索。揭示。", 1);
  const auto clue_anchor = anchor(one, "线索");
  const auto c = clue(clue_anchor);
  // An ordinal without a chapter must come out as chapterId null beside the ordinal and the
  // source, not as a missing key.
  run("UPDATE foreshadow_registry_clues SET due_ordinal = 3, due_source = 'author' WHERE id = ?1",
      c);
  const auto reveal_anchor = anchor(one, "揭示");
  const auto r = reveal("揭", reveal_anchor);
  link(c, r);
  auto v = view();
  // The loader leaves session empty, as the test of the empty registry shows, so it is filled in
  // here.
  v.session = "2a";
  const auto ch = std::to_string(one);
  const auto a1 = std::to_string(clue_anchor), a2 = std::to_string(reveal_anchor);
  EXPECT_EQ(
      serialize_registry_view(v),
      R"({"session":"2a","anchors":[{"id":)" + a1 + R"(,"chapterId":)" + ch +
          R"(,"chapterTitle":"一","quote":"线索","start":0,"end":2,"live":true,"state":"normal",)"
          R"("registeredQuote":"线索","registeredUnique":true,"chapterDeleted":false,"clue":true,"reveal":false},)"
          R"({"id":)" +
          a2 + R"(,"chapterId":)" + ch +
          R"(,"chapterTitle":"一","quote":"揭示","start":3,"end":5,"live":true,"state":"normal",)"
          R"("registeredQuote":"揭示","registeredUnique":true,"chapterDeleted":false,"clue":false,"reveal":true}],)"
          R"("clues":[{"id":)" +
          std::to_string(c) + R"(,"anchorId":)" + a1 + R"(,"anchorIds":[)" + a1 +
          R"(],"date":{"chapterId":null,"ordinal":3,"source":"author"}}],)"
          R"("reveals":[{"id":)" +
          std::to_string(r) + R"(,"title":"揭","kind":"reveal","anchorId":)" + a2 +
          R"(}],"links":[{"clueId":)" + std::to_string(c) + R"(,"revealId":)" + std::to_string(r) +
          R"(,"kind":"direct","reason":"因","live":true}]})");
  // A passage can be written as a JSON value or directly as text; both routes must give the same
  // bytes.
  EXPECT_EQ(anchor_passage_json(find(v, clue_anchor)->shown).dump(),
            serialize_anchor_passage(find(v, clue_anchor)->shown));
}

// The whole-book view and the chapter view must both report the failure as a database error and
// leave no transaction open on the connection.
TEST_F(RegistryViewTest, AnUnreadableRowFailsTheViewAndLeavesNoTransaction) {
  const auto one = chapter("一", "线索。", 1);
  clue(anchor(one, "线索"));
  // With the checks on, SQLite would refuse the negative offset. They are switched off for one
  // statement, to plant a row that does not fit an unsigned offset.
  exec_ok(conn, "PRAGMA ignore_check_constraints = 1");
  exec_ok(conn, "UPDATE foreshadow_registry_anchors SET start_offset = -1");
  exec_ok(conn, "PRAGMA ignore_check_constraints = 0");
  for (const auto in_chapter : {std::optional<std::int64_t>(), std::optional<std::int64_t>(one)}) {
    auto v = load_registry_view(conn, in_chapter);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind(), AppError::Kind::Database);
    EXPECT_FALSE(conn.in_transaction());
  }
}

// With a transaction already open the loader must neither commit it nor roll it back. It sees the
// uncommitted anchor, and the final ROLLBACK works only if the caller's transaction is still
// there.
TEST_F(RegistryViewTest, AViewJoinsTheCallersTransaction) {
  const auto one = chapter("一", "线索。", 1);
  exec_ok(conn, "BEGIN");
  clue(anchor(one, "线索"));
  // Called directly because view() expects that no transaction is open.
  auto v = load_registry_view(conn, std::nullopt);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->anchors.size(), 1U);
  EXPECT_TRUE(conn.in_transaction());
  exec_ok(conn, "ROLLBACK");
}

}  // namespace
}  // namespace quillstead::foreshadow
