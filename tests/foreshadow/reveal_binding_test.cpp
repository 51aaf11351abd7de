// Binding a reveal to a passage or an anchor, clearing it and deleting the
// reveal, on a real book: what each writes, the order check against the
// linked clues, and that every refusal leaves the registry as it was.
#include "foreshadow/reveal_binding.h"

#include <gtest/gtest.h>

#include "foreshadow/registry_base.h"
#include "json/value.h"
#include "row_edit_fixture.h"

namespace quillstead::foreshadow {
namespace {

using json::Json;

class RevealBinding : public testing::RegistryFixture {
 protected:
  std::optional<std::int64_t> anchor_of(std::int64_t reveal_id) {
    auto r = load_registry_reveal(conn, reveal_id);
    EXPECT_TRUE(r) << (r ? "" : r.error().debug());
    return r ? r->anchor_id : std::nullopt;
  }
  std::string quote_of(std::int64_t anchor_id) {
    auto q = rows("SELECT quote FROM foreshadow_registry_anchors WHERE id = " +
                  std::to_string(anchor_id));
    return q.empty() ? std::string() : q.front();
  }
  std::int64_t anchor_count() {
    return std::stoll(rows("SELECT count(*) FROM foreshadow_registry_anchors")[0]);
  }
};

TEST_F(RevealBinding, ReadsTheThreeFormsAndNothingElse) {
  auto existing = read_reveal_source(Json{{"anchorId", 7}});
  ASSERT_TRUE(existing);
  EXPECT_EQ(std::get<ExistingAnchor>(*existing).anchor_id, 7);
  // A passage may carry keys of its own, such as an end offset.
  auto selected = read_reveal_source(
      Json{{"passage", {{"chapterId", 10}, {"quote", "铜钱"}, {"start", 9}, {"end", 11}}}});
  ASSERT_TRUE(selected);
  EXPECT_EQ(std::get<SourceInput>(*selected).chapter_id, 10);
  auto cleared = read_reveal_source(Json{{"none", true}});
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(std::get<UnboundSource>(*cleared).none);

  for (const auto& bad :
       {Json{{"anchorId", 7}, {"passage", {{"chapterId", 10}, {"quote", "铜"}, {"start", 0}}}},
        Json{{"none", true}, {"extra", 1}}, Json{{"anchorId", "7"}}, Json{{"anchorId", 1.5}},
        Json{{"none", 1}}, Json{{"passage", {{"chapterId", 10}, {"quote", "铜"}}}}, Json::object(),
        Json::array({7}), Json(nullptr)}) {
    auto read = read_reveal_source(bad);
    ASSERT_FALSE(read) << bad.dump();
    EXPECT_EQ(read.error(), "data did not match any variant of untagged enum RevealSource")
        << bad.dump();
  }
}

TEST_F(RevealBinding, BindsMovesAndClearsThePassage) {
  const auto pending = reveal("北门");
  // A pending reveal without links takes a new anchor for the selection.
  ASSERT_TRUE(bind_reveal_source(conn, pending, passage(11, "北门失火")));
  const auto first = anchor_of(pending);
  ASSERT_TRUE(first);
  EXPECT_EQ(quote_of(*first), "北门失火");

  // The same passage again writes nothing, not even the sweep of an anchor
  // left without use.
  anchor(12, "信物");
  auto before = registry();
  ASSERT_TRUE(bind_reveal_source(conn, pending, passage(11, "北门失火")));
  EXPECT_EQ(registry(), before);

  // Moving to another passage drops the old anchor, which nothing else uses.
  ASSERT_TRUE(bind_reveal_source(conn, pending, passage(12, "北门守将")));
  const auto second = anchor_of(pending);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(quote_of(*first).empty());

  // Clearing makes it pending again and drops the anchor with its position.
  ASSERT_TRUE(db::execute(
      conn,
      "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, start_offset, "
      "end_offset, source_hash) VALUES (?1, '北门守将', 4, 8, 'x')",
      *second));
  ASSERT_TRUE(bind_reveal_source(conn, pending, UnboundSource{true}));
  EXPECT_EQ(anchor_of(pending), std::nullopt);
  EXPECT_EQ(anchor_count(), 0);
  EXPECT_TRUE(rows("SELECT * FROM foreshadow_registry_anchor_positions").empty());

  // Clearing a pending reveal writes nothing; `none` false is refused.
  before = registry();
  ASSERT_TRUE(bind_reveal_source(conn, pending, UnboundSource{true}));
  auto refused = bind_reveal_source(conn, pending, UnboundSource{false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), kRegistryStale);
  EXPECT_EQ(registry(), before);
}

TEST_F(RevealBinding, SharesAnAnchorWithAClueAndLeavesItToTheClue) {
  const auto coin = anchor(10, "一枚铜钱");
  const auto held = clue(coin);
  const auto r = reveal("铜钱");
  ASSERT_TRUE(bind_reveal_source(conn, r, ExistingAnchor{coin}));
  EXPECT_EQ(anchor_of(r), coin);
  // A selection of the very passage finds the same anchor.
  const auto other = reveal("又一个");
  ASSERT_TRUE(bind_reveal_source(conn, other, passage(10, "一枚铜钱")));
  EXPECT_EQ(anchor_of(other), coin);
  EXPECT_EQ(anchor_count(), 1);

  ASSERT_TRUE(bind_reveal_source(conn, r, UnboundSource{true}));
  ASSERT_TRUE(bind_reveal_source(conn, other, passage(12, "信物")));
  EXPECT_EQ(quote_of(coin), "一枚铜钱");  // the clue still uses it
  EXPECT_EQ(
      rows("SELECT anchor_id FROM foreshadow_registry_clues WHERE id = " + std::to_string(held)),
      std::vector<std::string>{std::to_string(coin)});
}

TEST_F(RevealBinding, LinkedCluesMustLieBeforeThePassage) {
  // Clue passages: "一枚铜钱" early in chapter 10, a group member in the
  // screenplay draft, and a lone clue in chapter 11.
  const auto early = clue(anchor(10, "一枚铜钱"));
  const auto late = clue(anchor(11, "那枚铜钱"));
  const auto other_draft = clue(anchor(20, "井边的铜钱"));
  struct Case {
    const char* what;
    std::vector<std::int64_t> clues;
    SourceInput at;
    std::string_view refusal;  // empty: bound
  } cases[] = {
      {"ends where the reveal starts", {early}, passage(10, "。铜钱上刻着北字"), {}},
      {"ends one unit after the start", {early}, passage(10, "钱。铜钱上"), kClueAfterReveal},
      {"an earlier chapter, any offsets", {late}, passage(12, "原来"), {}},
      {"a later chapter", {late}, passage(10, "北字"), kClueAfterReveal},
      {"another draft never", {other_draft}, passage(10, "北字"), kClueAfterReveal},
      {"every clue in turn", {early, late}, passage(11, "夜里"), kClueAfterReveal},
  };
  for (const auto& c : cases) {
    const auto r = reveal(c.what);
    for (const auto clue_id : c.clues) link(clue_id, r);
    const auto before = registry();
    auto bound = bind_reveal_source(conn, r, c.at);
    if (c.refusal.empty()) {
      EXPECT_TRUE(bound) << c.what << (bound ? "" : bound.error().debug());
    } else {
      ASSERT_FALSE(bound) << c.what;
      EXPECT_EQ(bound.error().data(), c.refusal) << c.what;
      EXPECT_EQ(registry(), before) << c.what;
    }
  }

  // A group passes on any of its passages: the chapter-11 clue with the
  // early passage as a member lies before the start of chapter 11.
  const auto grouped = reveal("组");
  member(early, late);
  link(late, grouped);
  EXPECT_TRUE(bind_reveal_source(conn, grouped, passage(11, "夜里")));

  // Binding to the passage it already has still runs the check.
  ASSERT_TRUE(
      db::execute(conn, "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id IN (10, 11)"));
  const auto before = registry();
  auto lost = bind_reveal_source(conn, grouped, passage(12, "原来"));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().data(), kCluePassagesLost);
  EXPECT_EQ(registry(), before);
}

TEST_F(RevealBinding, RefusalsWriteNothing) {
  const auto coin = anchor(10, "一枚铜钱");
  clue(coin);
  const auto gone_chapter = anchor(11, "北门失火");
  const auto r = reveal("北门", gone_chapter);
  const auto pending = reveal("待定");
  ASSERT_TRUE(db::execute(conn, "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 11"));
  SourceInput moved = passage(12, "信物");
  moved.start += 1;
  SourceInput blank = passage(12, "信物");
  blank.quote = "  ";
  struct Case {
    const char* what;
    std::int64_t reveal;
    RevealSource source;
    std::string text;
  } cases[] = {
      {"reveal gone", 999, UnboundSource{true}, std::string(kRegistryStale)},
      {"anchor gone", pending, ExistingAnchor{999}, std::string(kRegistryStale)},
      {"anchor's chapter deleted", pending, ExistingAnchor{gone_chapter},
       std::string(kPassageChanged)},
      {"selection's chapter deleted", pending, passage(11, "北门失火"),
       AppError::chapter_not_found().text()},
      {"selection moved", pending, moved, std::string(kPassageChanged)},
      {"selection blank", pending, blank, std::string(kPassageChanged)},
      {"none false", r, UnboundSource{false}, std::string(kRegistryStale)},
  };
  const auto before = registry();
  for (const auto& c : cases) {
    auto bound = bind_reveal_source(conn, c.reveal, c.source);
    ASSERT_FALSE(bound) << c.what;
    EXPECT_EQ(bound.error().text(), c.text) << c.what;
    EXPECT_EQ(registry(), before) << c.what;
  }
}

TEST_F(RevealBinding, RemovingAReveal) {
  const auto coin = anchor(10, "一枚铜钱");
  const auto kept = clue(coin);
  const auto shared = reveal("共用", coin);
  const auto own = reveal("独有", anchor(12, "信物"));
  link(kept, shared);
  link(kept, own);
  // An anchor an earlier edit left without use goes with the next removal.
  anchor(11, "北门失火");

  ASSERT_TRUE(remove_registry_reveal(conn, own));
  EXPECT_EQ(rows("SELECT id FROM foreshadow_registry_reveals"),
            std::vector<std::string>{std::to_string(shared)});
  EXPECT_EQ(rows("SELECT clue_id, reveal_id FROM foreshadow_registry_links"),
            std::vector<std::string>{std::to_string(kept) + "|" + std::to_string(shared)});
  EXPECT_EQ(rows("SELECT quote FROM foreshadow_registry_anchors"),
            std::vector<std::string>{"一枚铜钱"});

  // The shared anchor stays with the clue; the clue stays without links.
  ASSERT_TRUE(remove_registry_reveal(conn, shared));
  EXPECT_EQ(rows("SELECT quote FROM foreshadow_registry_anchors"),
            std::vector<std::string>{"一枚铜钱"});
  EXPECT_EQ(rows("SELECT id FROM foreshadow_registry_clues"),
            std::vector<std::string>{std::to_string(kept)});
  EXPECT_TRUE(rows("SELECT * FROM foreshadow_registry_links").empty());

  const auto before = registry();
  ASSERT_TRUE(remove_registry_reveal(conn, shared));  // already gone
  EXPECT_EQ(registry(), before);
}

}  // namespace
}  // namespace quillstead::foreshadow
