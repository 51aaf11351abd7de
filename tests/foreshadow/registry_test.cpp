/*
 * Checks the functions that write the foreshadowing registry and the rule that a clue must come
 * before its reveal. The fixtures seed chapters, anchors and positions by plain SQL; each test
 * then calls registry functions and reads the tables back. Dumps of the six registry tables taken
 * before and after show where a refused, repeated or merely checking call left no trace. Offsets
 * are fixed numbers into the chapter texts, so changing a text means changing offsets and expected
 * rows too.
 */
#include "foreshadow/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "foreshadow/registry_base.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::foreshadow {
namespace {

using testing::dump_tables;
using testing::exec_ok;
using testing::int_of;
using testing::rows_of;

// Offsets count from 0: 伏笔 stands at 3 and again at 10, 提起 at 8. The repeated 伏笔 gives the tests
// one quote with two places.
const std::string kText11 = "甲埋下伏笔。乙又提起伏笔。";
const std::string kText12 = "真相大白。";
// A row with this hash speaks of the current text of chapter 11; the tests write "old" or "older"
// for one that does not.
const std::string kH11 = text::source_hash(kText11);
const std::string kH12 = text::source_hash(kText12);

// Chapters 11 and 12 of draft 1 in that order, 21 of draft 2.
class RegistryBook : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn,
            "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1);"
            "INSERT INTO chapters (id, draft_id, title, sort, content) VALUES "
            "(11, 1, '一', 0, '" +
                kText11 + "'), (12, 1, '二', 1, '" + kText12 + "'), (21, 2, '剧一', 0, '剧本。');");
  }
  // Writes an anchor directly, without the matching that insert_registry_anchor does, so a test
  // can choose ids, stale hashes and rival anchors. The end is start + 2, so a quote must be two
  // characters long. The title 题 differs from the one passage() carries.
  void anchor(std::int64_t id, std::int64_t chapter, const std::string& quote, int start,
              const std::string& hash, bool unique) {
    exec_ok(conn,
            "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
            "chapter_title, quote, start_offset, end_offset, source_hash, unique_quote) "
            "VALUES (" +
                std::to_string(id) + ", " + std::to_string(chapter) + ", " +
                std::to_string(chapter) + ", '题', '" + quote + "', " + std::to_string(start) +
                ", " + std::to_string(start + 2) + ", '" + hash + "', " + (unique ? "1" : "0") +
                ")");
  }
  void position(std::int64_t anchor_id, const std::string& quote, int start,
                const std::string& hash) {
    exec_ok(conn,
            "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, "
            "start_offset, end_offset, source_hash) VALUES (" +
                std::to_string(anchor_id) + ", '" + quote + "', " + std::to_string(start) + ", " +
                std::to_string(start + 2) + ", '" + hash + "')");
  }
  // Two equal snapshots show that the calls between them changed nothing, in the side tables as
  // well as in the anchors.
  std::vector<std::string> registry() {
    return dump_tables(conn, {"foreshadow_registry_anchors", "foreshadow_registry_anchor_positions",
                              "foreshadow_registry_clues", "foreshadow_registry_clue_members",
                              "foreshadow_registry_reveals", "foreshadow_registry_links"});
  }
  // A failed load is reported and replaced by empty positions, so the helper still has a value to
  // return and never moves out of an error.
  ChapterCache cache() {
    auto positions = load_chapter_positions(conn, false);
    EXPECT_TRUE(positions);
    return new_chapter_cache(conn, positions ? std::move(*positions) : ChapterPositions{});
  }
  // Nothing here compares the passage with the chapter text: start, hash and unique must be chosen
  // to fit it by hand. The title 今题 marks rows written by the function under test.
  static CheckedPassage passage(std::int64_t chapter, const std::string& quote, std::uint64_t start,
                                const std::string& hash, bool unique) {
    CheckedPassage p;
    p.chapter_id = chapter;
    p.chapter_title = "今题";
    p.quote = quote;
    p.start_offset = start;
    p.end_offset = start + 2;
    p.source_hash = hash;
    p.unique = unique;
    return p;
  }
};

TEST_F(RegistryBook, AnchorInsertReusesTheAnchorThatStandsForThePassage) {
  // "伏笔" of chapter 11 at 3 (and again at 10), on the current text.
  auto first = insert_registry_anchor(conn, passage(11, "伏笔", 3, kH11, false));
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(rows_of(conn,
                    "SELECT chapter_ref, chapter_id, chapter_title, quote, start_offset, "
                    "end_offset, source_hash = '" +
                        kH11 + "', unique_quote FROM foreshadow_registry_anchors"),
            (std::vector<std::string>{"11|11|今题|伏笔|3|5|1|0"}));
  const auto before = registry();
  auto second = insert_registry_anchor(conn, passage(11, "伏笔", 3, kH11, false));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(registry(), before);
}

// An anchor of the same chapter is reused when its position row or its registration fits the
// passage, or when it has no position row and both it and the passage are marked unique. Otherwise
// a new anchor is made. Each case plants anchors and names the id that must come back.
TEST_F(RegistryBook, AnchorInsertMatchingRules) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    CheckedPassage passage;
    std::optional<std::int64_t> reused;  // none: a new anchor
  };
  const std::vector<Case> cases = {
      {"current position matches though the registration is older",
       [&] {
         anchor(1, 11, "伏笔", 0, "old", false);
         position(1, "伏笔", 3, kH11);
       },
       passage(11, "伏笔", 3, kH11, false), 1},
      {"unique registered quote without a position, unique passage",
       [&] { anchor(1, 11, "伏笔", 0, "old", true); }, passage(11, "伏笔", 3, kH11, true), 1},
      {"unique registered quote, but the passage is not unique",
       [&] { anchor(1, 11, "伏笔", 0, "old", true); }, passage(11, "伏笔", 3, kH11, false),
       std::nullopt},
      {"unique registered quote with a position row elsewhere",
       [&] {
         // The position row says 10 while the passage starts at 3. Once a position is on record,
         // the unique flags alone no longer make a match.
         anchor(1, 11, "伏笔", 0, "old", true);
         position(1, "伏笔", 10, kH11);
       },
       passage(11, "伏笔", 3, kH11, true), std::nullopt},
      {"same passage in another chapter", [&] { anchor(1, 12, "伏笔", 3, kH11, true); },
       passage(11, "伏笔", 3, kH11, true), std::nullopt},
      {"a position match wins over a registration match of a smaller id",
       [&] {
         // Anchor 1 fits by its registration at 3, anchor 2 by its position at 3. Taking the
         // smallest id without ranking the two kinds of match would answer 1.
         anchor(1, 11, "伏笔", 3, kH11, false);
         anchor(2, 11, "伏笔", 0, "old", false);
         position(2, "伏笔", 3, kH11);
       },
       passage(11, "伏笔", 3, kH11, false), 2},
      {"among equal matches the smaller id",
       [&] {
         anchor(4, 11, "伏笔", 0, "old", true);
         anchor(3, 11, "伏笔", 1, "older", true);
       },
       passage(11, "伏笔", 3, kH11, true), 3},
  };
  for (const auto& c : cases) {
    exec_ok(conn, "DELETE FROM foreshadow_registry_anchors");
    c.setup();
    // Counted after the setup, so that planted anchors are not taken for new ones.
    const auto count = int_of(conn, "SELECT count(*) FROM foreshadow_registry_anchors");
    auto got = insert_registry_anchor(conn, c.passage);
    ASSERT_TRUE(got) << c.name << ": " << got.error().debug();
    if (c.reused) {
      EXPECT_EQ(*got, *c.reused) << c.name;
      EXPECT_EQ(int_of(conn, "SELECT count(*) FROM foreshadow_registry_anchors"), count) << c.name;
    } else {
      EXPECT_EQ(int_of(conn, "SELECT count(*) FROM foreshadow_registry_anchors"), count + 1)
          << c.name;
    }
  }
}

TEST_F(RegistryBook, OffsetsBeyondTheStoredRangeAreRefused) {
  auto far = passage(11, "伏笔", 0, kH11, true);
  // One past the signed 64-bit maximum, 9223372036854775807, fits the unsigned field but not a
  // stored integer. Adding 2 for the end does not wrap, so the end still lies after the start.
  far.start_offset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  far.end_offset = far.start_offset + 2;
  // Gives store_anchor_passage an existing anchor to rewrite, so that its refusal cannot come from
  // a missing one.
  anchor(1, 11, "伏笔", 3, kH11, false);
  const auto before = registry();
  auto inserted = insert_registry_anchor(conn, far);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error(), text_error(kOffsetOutOfRange));
  auto stored = store_anchor_passage(conn, 1, far);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), text_error(kOffsetOutOfRange));
  EXPECT_EQ(registry(), before);
}

TEST_F(RegistryBook, CluesRevealsLinksAndGroups) {
  anchor(1, 11, "伏笔", 3, kH11, false);
  anchor(2, 11, "伏笔", 10, kH11, false);
  anchor(3, 12, "大白", 2, kH12, true);
  auto head = insert_registry_clue(conn, 1);
  auto member = insert_registry_clue(conn, 2);
  ASSERT_TRUE(head && member);
  EXPECT_NE(*head, *member);
  exec_ok(conn, "INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (" +
                    std::to_string(*member) + ", " + std::to_string(*head) + ")");
  // The anchor of a member clue answers the group, and no second clue is made.
  const auto before = registry();
  EXPECT_EQ(insert_registry_clue(conn, 2), *head);
  EXPECT_EQ(registry(), before);

  // Turns a failed call into -1, which keeps it apart from an empty optional: that one is a
  // successful lookup that found nothing, as for the unknown clue 99.
  const auto value = [](const std::expected<std::optional<std::int64_t>, AppError>& r) {
    EXPECT_TRUE(r);
    return r ? *r : std::optional<std::int64_t>(-1);
  };
  EXPECT_EQ(value(clue_group_of(conn, *member)), *head);
  EXPECT_EQ(value(clue_group_of(conn, *head)), *head);
  EXPECT_EQ(value(clue_group_of(conn, 99)), std::nullopt);
  EXPECT_EQ(value(clue_of_anchor(conn, 2)), *head);
  EXPECT_EQ(value(clue_of_anchor(conn, 3)), std::nullopt);

  // Blanks at both ends are trimmed, the ideographic space U+3000 included.
  auto reveal = insert_registry_reveal(conn, "  身世\u3000", "reveal", 3);
  ASSERT_TRUE(reveal) << reveal.error().debug();
  auto bare = insert_registry_reveal(conn, "反转", "twist", std::nullopt);
  ASSERT_TRUE(bare);
  auto same_anchor = insert_registry_reveal(conn, "又一个", "payoff", 3);
  ASSERT_TRUE(same_anchor);
  EXPECT_EQ(rows_of(conn,
                    "SELECT title, kind, anchor_id FROM foreshadow_registry_reveals "
                    "ORDER BY id"),
            (std::vector<std::string>{"身世|reveal|3", "反转|twist|NULL", "又一个|payoff|3"}));

  const auto with_reveals = registry();
  auto blank = insert_registry_reveal(conn, " \u3000\t", "reveal", 3);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), text_error(kRevealTitleMissing));
  auto bad_kind = insert_registry_reveal(conn, "题", "surprise", 3);
  ASSERT_FALSE(bad_kind);
  EXPECT_EQ(bad_kind.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(registry(), with_reveals);

  ASSERT_TRUE(insert_registry_link(conn, *head, *reveal, "direct", "扫描所见"));
  // A second link for the same pair succeeds but changes nothing: the stored row keeps the kind
  // and reason of the first.
  ASSERT_TRUE(insert_registry_link(conn, *head, *reveal, "manual", ""));
  ASSERT_TRUE(insert_registry_link(conn, *head, *bare, "manual", ""));
  ASSERT_TRUE(insert_registry_link(conn, *head, *same_anchor, "manual", ""));
  EXPECT_EQ(rows_of(conn, "SELECT kind, reason FROM foreshadow_registry_links WHERE reveal_id = " +
                              std::to_string(*reveal)),
            (std::vector<std::string>{"direct|扫描所见"}));
  // Two reveals on anchor 3 and one without an anchor: one anchor.
  EXPECT_EQ(load_clue_reveal_anchors(conn, *head), (std::vector<std::int64_t>{3}));
  // The links were stored on the head, and asking with the member's id does not lead to them.
  EXPECT_EQ(load_clue_reveal_anchors(conn, *member), (std::vector<std::int64_t>{}));
}

// Clue 1 heads a group of two passages: 伏笔 at 3–5 of chapter 11 and, by its
// member clue 2, 大白 at 2–4 of chapter 12. Clue 3's passage is lost: its
// registered text is gone and it has no position. Clue 4's passage lies in
// the other draft.
class OrderRule : public RegistryBook {
 protected:
  void SetUp() override {
    RegistryBook::SetUp();
    anchor(1, 11, "伏笔", 3, kH11, false);
    anchor(2, 12, "大白", 2, kH12, true);
    // 消失 does not occur in chapter 11 and the hash is not the current one, so neither the offsets
    // nor a search can locate it.
    anchor(3, 11, "消失", 0, "old", true);
    anchor(4, 21, "剧本", 0, text::source_hash("剧本。"), true);
    exec_ok(conn,
            "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (2, 2), (3, 3), "
            "(4, 4); INSERT INTO foreshadow_registry_clue_members (member_id, group_id) "
            "VALUES (2, 1);");
  }
};

// To pass, one passage of the group must lie in the reveal's draft and end at or before its start;
// the others may come later. kCluePassagesLost means that no passage could be located,
// kClueAfterReveal that none of those located comes before the reveal.
TEST_F(OrderRule, AClueNeedsOneLocatedPassageBeforeItsReveal) {
  struct Case {
    const char* name;
    std::int64_t clue;
    RevealPosition reveal;
    // A passage to be judged as if it stood elsewhere; the move is not stored.
    std::optional<MovedAnchor> moved;
    std::optional<std::string_view> error;
  };
  // Anchor 1 ends at 5, so a reveal at 5 in chapter 11 passes and one at 4 fails, where the member
  // in chapter 12 cannot help. A reveal at 0 in chapter 12 passes at first, but with anchor 1
  // moved into that chapter neither passage precedes it. Moving anchor 2 to the start of chapter
  // 11 lets even a reveal at 0 there pass.
  const std::vector<Case> cases = {
      {"reveal in a later chapter", 1, {12, 0}, {}, {}},
      {"passage ends where the reveal starts", 1, {11, 5}, {}, {}},
      {"passage overlaps the reveal", 1, {11, 4}, {}, kClueAfterReveal},
      {"every passage after the reveal", 1, {11, 0}, {}, kClueAfterReveal},
      {"a reveal late in the member's chapter", 1, {12, 4}, {}, {}},
      {"reveal in another draft", 1, {21, 9}, {}, kClueAfterReveal},
      {"the moved passage judged at its new place",
       1,
       {12, 0},
       MovedAnchor{1, 12, 0, 1},
       kClueAfterReveal},
      {"the moved passage now before the reveal", 1, {11, 0}, MovedAnchor{2, 11, 0, 0}, {}},
      {"no passage located", 3, {12, 0}, {}, kCluePassagesLost},
      {"a lost passage moved to a place before the reveal",
       3,
       {12, 0},
       MovedAnchor{3, 11, 0, 2},
       {}},
      {"the only passage in another draft", 4, {12, 0}, {}, kClueAfterReveal},
  };
  const auto before = registry();
  for (const auto& c : cases) {
    auto cc = cache();
    auto got = check_clue_before_reveal(conn, cc, c.clue, c.reveal, c.moved);
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), text_error(*c.error)) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name << ": " << got.error().debug();
    }
  }
  EXPECT_EQ(registry(), before);
}

// Clues 3 and 4 both fail, with different errors. Listing them in either order shows that the
// error comes from the one listed first.
TEST_F(OrderRule, SeveralCluesStopAtTheFirstFailure) {
  auto cc = cache();
  // An array cannot have length 0, so the empty list is a span of no elements over a dummy.
  const std::int64_t none[] = {0};
  EXPECT_TRUE(check_clues_before_reveal(conn, cc, std::span(none, 0), {11, 0}, std::nullopt));
  const std::int64_t passing[] = {1, 1};
  EXPECT_TRUE(check_clues_before_reveal(conn, cc, passing, {12, 4}, std::nullopt));
  const std::int64_t lost_first[] = {3, 4};
  auto got = check_clues_before_reveal(conn, cc, lost_first, {12, 0}, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), text_error(kCluePassagesLost));
  const std::int64_t after_first[] = {4, 3};
  got = check_clues_before_reveal(conn, cc, after_first, {12, 0}, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), text_error(kClueAfterReveal));
}

// Anchor 2 holds its place by registration and anchor 3 by its position row, so the two refusals
// cover both ways a passage can be taken.
TEST_F(RegistryBook, StoringAPassageRewritesTheAnchorAndDropsItsPosition) {
  anchor(1, 11, "伏笔", 3, "old", false);
  position(1, "伏笔", 10, kH11);
  anchor(2, 11, "提起", 8, kH11, true);
  anchor(3, 12, "真相", 9, "old", true);
  position(3, "真相", 0, kH12);
  const auto before = registry();
  // The passage another anchor registers, or where another anchor stands now.
  for (const auto& taken :
       {passage(11, "提起", 8, kH11, true), passage(12, "真相", 0, kH12, true)}) {
    auto refused = store_anchor_passage(conn, 1, taken);
    ASSERT_FALSE(refused) << taken.quote;
    EXPECT_EQ(refused.error(), text_error(kRegisteredElsewhere)) << taken.quote;
  }
  EXPECT_EQ(registry(), before);

  // Its own registration or position does not count against it.
  ASSERT_TRUE(store_anchor_passage(conn, 1, passage(11, "伏笔", 10, kH11, false)));
  ASSERT_TRUE(store_anchor_passage(conn, 3, passage(12, "大白", 2, kH12, true)));
  // The hash comparison reads 1 for anchors 1 and 2 and 0 for anchor 3, which lies in chapter 12.
  // Anchor 2 keeps the title 题 because it was not stored again.
  EXPECT_EQ(rows_of(conn,
                    "SELECT id, chapter_ref, chapter_id, chapter_title, quote, "
                    "start_offset, end_offset, source_hash = '" +
                        kH11 + "', unique_quote FROM foreshadow_registry_anchors ORDER BY id"),
            (std::vector<std::string>{"1|11|11|今题|伏笔|10|12|1|0", "2|11|11|题|提起|8|10|1|1",
                                      "3|12|12|今题|大白|2|4|0|1"}));
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM foreshadow_registry_anchor_positions"), 0);
}

// A clue or a reveal that refers to an anchor keeps it; a position row alone does not. Anchors 1
// and 3 stay, 2 and 4 go, and the position of 4 goes with it.
TEST_F(RegistryBook, OrphanSweepKeepsAnchorsInUse) {
  anchor(1, 11, "伏笔", 3, kH11, false);
  anchor(2, 11, "提起", 8, kH11, true);
  anchor(3, 12, "大白", 2, kH12, true);
  anchor(4, 12, "真相", 0, kH12, true);
  position(3, "大白", 2, kH12);
  position(4, "真相", 0, kH12);
  exec_ok(conn,
          "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1);"
          "INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES "
          "(1, '揭', 'reveal', 3)");
  auto swept = delete_orphan_anchors(conn);
  ASSERT_TRUE(swept) << swept.error().debug();
  EXPECT_EQ(*swept, 2);
  EXPECT_EQ(rows_of(conn, "SELECT id FROM foreshadow_registry_anchors ORDER BY id"),
            (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(rows_of(conn, "SELECT anchor_id FROM foreshadow_registry_anchor_positions"),
            (std::vector<std::string>{"3"}));
  EXPECT_EQ(delete_orphan_anchors(conn), 0);
}

}  // namespace
}  // namespace quillstead::foreshadow
