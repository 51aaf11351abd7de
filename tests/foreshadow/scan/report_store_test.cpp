// The scan report's rows: clues found again keep their ids, passages equal
// in their core share one row unless that would be a guess, and offsets
// beyond the storable range write nothing.
#include <gtest/gtest.h>

#include <limits>

#include "foreshadow/registry_base.h"
#include "foreshadow/scan/passage_match.h"
#include "foreshadow/scan/report_fixture.h"

namespace quillstead::foreshadow::scan {
namespace {

// Checks which row the store picks when a passage comes in again, and what it leaves alone. The
// fixture tests store scenes and candidates, then change row state with SQL between calls to stand
// for a later scan, and compare ids and columns. The two plain tests at the end need no database:
// they check passage_core and same_passage, the comparison by trimmed text and start that the
// row-sharing cases exercise.
class ReportStore : public testing::ScanReportFixture {
 protected:
  std::int64_t clue_count() {
    auto n = db::query_value<std::int64_t>(conn, "SELECT count(*) FROM foreshadow_clues");
    return n && *n ? **n : -1;
  }
  // A null position and a failed query both come back as nullopt.
  std::optional<std::int64_t> clue_position(std::int64_t id) {
    auto p = db::query_nullable<std::int64_t>(
        conn, "SELECT position FROM foreshadow_clues WHERE id = ?1", id);
    return p ? *p : std::nullopt;
  }
};

TEST_F(ReportStore, ACandidateFoundAgainKeepsItsRow) {
  const auto s = scene(passage(12, "原来铜钱是北门守将的信物。"), 0);
  const auto first = candidate(s, passage(10, "捡到一枚铜钱"), 0);
  // With the position cleared the row can take a new one: it goes from 0 to null to 3.
  ASSERT_TRUE(conn.exec("UPDATE foreshadow_clues SET position = NULL"));
  // A later scan: the same row takes the new position, kind and reason.
  EXPECT_EQ(candidate(s, passage(10, "捡到一枚铜钱"), 3, "possible", "也许"), first);
  EXPECT_EQ(clue_position(first), 3);
  EXPECT_EQ(rows("SELECT kind, reason FROM foreshadow_clues"),
            (std::vector<std::string>{"possible|也许"}));
  // Without a position the row is answered as it is.
  EXPECT_EQ(
      candidate(s, passage(10, "捡到一枚铜钱"), std::nullopt, "manual", std::string(kManualReason)),
      first);
  EXPECT_EQ(rows("SELECT kind, reason, position FROM foreshadow_clues"),
            (std::vector<std::string>{"possible|也许|3"}));
}

TEST_F(ReportStore, CoreMatchesShareARowOnlyWhenUnambiguous) {
  const auto s = scene(passage(12, "原来铜钱是北门守将的信物。"), 0);
  // Both quotes have the core "捡到一枚铜钱" starting at 5; they differ only in the closing mark. This
  // row already holds position 0 when the second candidate arrives with position 1.
  const auto full = candidate(s, passage(10, "捡到一枚铜钱。"), 0);
  // Two candidates of one scan stay two rows, even with one core.
  const auto bare = candidate(s, passage(10, "捡到一枚铜钱"), 1);
  EXPECT_NE(bare, full);
  // The author's passage equal in core to the only such row reuses it.
  ASSERT_TRUE(conn.exec("DELETE FROM foreshadow_clues WHERE id = " + std::to_string(bare)));
  // Built by hand because passage() needs a quote that occurs in the chapter, and this one ends in
  // a mark the text lacks. "井边捡到一枚铜钱" starts at 3, so adding 2 puts the start at 5, the core start
  // of the stored row. With unique_quote false, only the core can make them match.
  auto spaced = passage(10, "井边捡到一枚铜钱");
  spaced.quote = "捡到一枚铜钱！";
  spaced.start_offset += 2;
  spaced.unique_quote = false;
  EXPECT_EQ(candidate(s, spaced, std::nullopt, "manual"), full);
  // With two rows of that core it does not guess: a new row.
  candidate(s, passage(10, "捡到一枚铜钱"), 1);
  // Clears both rows alike, so neither stands out by its position.
  ASSERT_TRUE(conn.exec("UPDATE foreshadow_clues SET position = NULL"));
  const auto before = clue_count();
  const auto fresh = candidate(s, spaced, std::nullopt, "manual");
  EXPECT_EQ(clue_count(), before + 1);
  EXPECT_EQ(clue_position(fresh), std::nullopt);
}

TEST_F(ReportStore, OffsetsBeyondTheColumnsWriteNothing) {
  const auto s = scene(passage(12, "原来铜钱是北门守将的信物。"), 0);
  auto far = passage(10, "捡到一枚铜钱");
  // One past the largest signed 64-bit value, the first offset an SQLite integer cannot hold. The
  // end is 6 more and does not wrap, since the field is unsigned.
  far.start_offset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  far.end_offset = far.start_offset + 6;
  auto clue = store_report_clue(conn, s, far, "direct", "r", 0);
  ASSERT_FALSE(clue);
  EXPECT_EQ(clue.error().data(), kOffsetOutOfRange);
  // The offsets are valid here, so the refusal comes from the position alone.
  auto big_position = store_report_clue(conn, s, passage(10, "捡到一枚铜钱"), "direct", "r",
                                        std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(big_position);
  EXPECT_EQ(big_position.error().data(), kOffsetOutOfRange);
  auto sc = store_report_scene(conn, std::nullopt, {far, "reveal", "t", ""}, 0);
  ASSERT_FALSE(sc);
  EXPECT_EQ(sc.error().data(), kOffsetOutOfRange);
  EXPECT_EQ(clue_count(), 0);
}

TEST_F(ReportStore, SceneLookupAndUpsertKeepIdAndPosition) {
  const auto p = passage(12, "原来铜钱是北门守将的信物。");
  const auto id = scene(p, 4);
  // Found again by the next scan: the row keeps its position until reset.
  EXPECT_EQ(scene(p, 0, "新标题"), id);
  EXPECT_EQ(rows("SELECT title, position FROM foreshadow_scenes"),
            (std::vector<std::string>{"新标题|4"}));
  // The reset frees the position but keeps the row, which is why the next store finds the same id
  // and can now write 0 over the 4.
  ASSERT_TRUE(conn.exec(std::string(kResetReportSql)));
  EXPECT_EQ(scene(p, 0), id);
  EXPECT_EQ(rows("SELECT position FROM foreshadow_scenes"), (std::vector<std::string>{"0"}));
}

TEST_F(ReportStore, RevisionStartsAtOneAndGrowsByOne) {
  report({10, 11});
  EXPECT_EQ(rows("SELECT chapter_ids, revision FROM foreshadow_report"),
            (std::vector<std::string>{"[10,11]|1"}));
  // Each call overwrites the single row: the chapter list is replaced, not merged, and this middle
  // call shows only in the revision reaching 3.
  report({12});
  report({10, 11, 12});
  EXPECT_EQ(rows("SELECT chapter_ids, revision FROM foreshadow_report"),
            (std::vector<std::string>{"[10,11,12]|3"}));
}

TEST_F(ReportStore, PruningKeepsRowsWithDecisions) {
  const auto s = scene(passage(12, "原来铜钱是北门守将的信物。"), 0);
  const auto chosen = candidate(s, passage(10, "捡到一枚铜钱"), 0);
  candidate(s, passage(11, "想起那枚铜钱"), 1);
  scene(passage(11, "夜里北门失火"), 1, "失火", "twist");  // nothing refers to it
  // A choice of 0 counts as a decision too: having a choice row is enough to keep the clue. The
  // kept clue in turn keeps its scene, while the other clue and the second scene go.
  choose(chosen, 0);
  ASSERT_TRUE(conn.exec(std::string(kResetReportSql)));
  ASSERT_TRUE(conn.exec(std::string(kPruneReportSql)));
  EXPECT_EQ(rows("SELECT id FROM foreshadow_clues"),
            (std::vector<std::string>{std::to_string(chosen)}));
  EXPECT_EQ(rows("SELECT id FROM foreshadow_scenes"),
            (std::vector<std::string>{std::to_string(s)}));
}

TEST(PassageCore, TrimsSpacesAheadAndMarksBehind) {
  struct Case {
    std::string quote;
    std::uint64_t start;
    std::uint64_t core_start;
    std::string core;
  };
  // Spaces ahead move the start by their UTF-16 length: two of them take 5 to 7. Marks and spaces
  // behind are cut in any mix without moving it, and a mark inside the quote stays. A quote of
  // marks alone leaves an empty core at its old start.
  const std::vector<Case> cases = {
      {"铜钱", 5, 5, "铜钱"},
      {"\u3000 铜钱。", 5, 7, "铜钱"},
      {"铜钱！？ …. ", 0, 0, "铜钱"},
      {"\t铜。钱", 1, 2, "铜。钱"},
      {"。！", 3, 3, ""},
      {"\xF0\x9F\x98\x80铜 ", 0, 0, "\xF0\x9F\x98\x80铜"},
  };
  for (const auto& c : cases) {
    // The end is always start + 9, whatever the quote's length; the expected cores do not depend
    // on it.
    AnchorPassage p{1, "一", c.quote, c.start, c.start + 9, "h", false};
    const auto core = passage_core(p);
    EXPECT_EQ(core.start, c.core_start) << c.quote;
    EXPECT_EQ(core.text, c.core) << c.quote;
  }
}

TEST(SamePassage, UniqueQuotesOrOneCoreOnOneText) {
  const AnchorPassage base{1, "一", "铜钱。", 4, 7, "h1", true};
  struct Case {
    const char* name;
    AnchorPassage other;
    bool same;
  };
  // Two unique, equal quotes in one chapter match whatever their offsets and hashes. Otherwise the
  // hash, the core text and the core start must all agree: " 铜钱" at 3 has its core at 4, like the
  // base, while "铜钱" at 5 does not. A different chapter rules out a match even when all else is
  // equal.
  const std::vector<Case> cases = {
      {"unique on another text", {1, "一", "铜钱。", 9, 12, "h2", true}, true},
      {"one unique only", {1, "一", "铜钱。", 9, 12, "h2", false}, false},
      {"core on the same text", {1, "一", " 铜钱", 3, 6, "h1", false}, true},
      {"core moved", {1, "一", "铜钱", 5, 7, "h1", false}, false},
      {"core on another text", {1, "一", "铜钱", 4, 6, "h2", false}, false},
      {"another chapter", {2, "一", "铜钱。", 4, 7, "h1", true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_passage(base, c.other), c.same) << c.name;
}

}  // namespace
}  // namespace quillstead::foreshadow::scan
