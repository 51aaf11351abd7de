// Reading the stored scan report against the current text: freshness, the
// located passages, the reveal a scene belongs to, and which scenes and
// clues are still pending.
#include "foreshadow_scan/report/report_reader.h"

#include <gtest/gtest.h>

#include "foreshadow/scan/report_fixture.h"

namespace quillstead::ai::foreshadow {
namespace {

// One scene in chapter 12 with two earlier passages, from chapters 10 and 11, under a report
// covering the three chapters. Tests then edit the text, the review marks or the registry and read
// the report again.
class ReportReader : public testing::ScanReportFixture {
 protected:
  void SetUp() override {
    ScanReportFixture::SetUp();
    // The scene goes in first because both candidates are stored under its id.
    the_scene = scene(passage(12, "原来铜钱是北门守将的信物。"), 0);
    early = candidate(the_scene, passage(10, "捡到一枚铜钱"), 0);
    late = candidate(the_scene, passage(11, "想起那枚铜钱"), 1, "possible");
    report({10, 11, 12});
  }
  // The result has two layers: the outer one fails on an error, the inner one is empty when there
  // is no report. The message tells the two apart, and an empty report is returned so that the
  // test can go on to its own checks.
  ScanReport read() {
    auto r = load_scan_report(conn);
    EXPECT_TRUE(r && *r) << (r ? "no report" : r.error().data());
    return r && *r ? std::move(**r) : ScanReport{};
  }
  std::vector<std::int64_t> clue_ids(const ReportScene& s) {
    std::vector<std::int64_t> ids;
    for (const auto& c : s.clues) ids.push_back(c.stored_id);
    return ids;
  }
  // An empty reveal is stored as NULL, which stands for a reviewed scene that has no reveal.
  void reviewed_scene(std::int64_t scene_id, std::optional<std::int64_t> reveal) {
    ASSERT_TRUE(db::execute(conn,
                            "INSERT INTO foreshadow_reviewed_scenes (scene_id, reviewed, "
                            "reveal_id) VALUES (?1, 1, ?2)",
                            scene_id, reveal));
  }
  void reviewed_clue(std::int64_t clue_id) {
    ASSERT_TRUE(db::execute(
        conn, "INSERT INTO foreshadow_reviewed_clues (clue_id, reviewed) VALUES (?1, 1)", clue_id));
  }
  StoredScene stored_scene(std::int64_t id) {
    auto s = db::query_one(conn,
                           "SELECT id, kind, title, suggestion, chapter_id, chapter_title, quote, "
                           "start_offset, end_offset, source_hash, unique_quote FROM "
                           "foreshadow_scenes WHERE id = ?1",
                           read_report_scene_row, id);
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : StoredScene{};
  }
  // Asks load_scene_clues directly, without loading the report, so the matching of reveals is
  // tested apart from freshness.
  std::optional<std::int64_t> reveal_of_scene() {
    auto clues = load_scene_clues(conn, stored_scene(the_scene));
    EXPECT_TRUE(clues);
    return clues ? clues->reveal : std::nullopt;
  }
  std::int64_t the_scene = 0, early = 0, late = 0;
};

TEST_F(ReportReader, AFreshReportListsTheSceneWithItsClues) {
  auto r = read();
  EXPECT_FALSE(r.stale);
  EXPECT_EQ(r.revision, 1);
  EXPECT_EQ(r.chapter_ids, (std::vector<std::int64_t>{10, 11, 12}));
  ASSERT_EQ(r.scenes.size(), 1u);
  EXPECT_EQ(r.scenes[0].stored_id, the_scene);
  // No registry reveal exists yet, so the scene belongs to none.
  EXPECT_EQ(r.scenes[0].reveal, std::nullopt);
  EXPECT_EQ(clue_ids(r.scenes[0]), (std::vector<std::int64_t>{early, late}));
  // The first clue counts as selected although neither SetUp nor this test calls choose().
  EXPECT_TRUE(r.scenes[0].clues[0].selected);
  EXPECT_EQ(r.reviewed_count, 0u);
}

// A missing row is a successful read with an empty value, not an error.
TEST_F(ReportReader, NoReportRowReadsAsNone) {
  ASSERT_TRUE(conn.exec("DELETE FROM foreshadow_report"));
  auto r = load_scan_report(conn);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

TEST_F(ReportReader, AStaleReportKeepsStoredPassagesInItsChapters) {
  // Chapter 10 gains text in front: the clue moves by four units.
  ASSERT_TRUE(conn.exec("UPDATE chapters SET content = '那一年，' || content WHERE id = 10"));
  auto r = read();
  EXPECT_TRUE(r.stale);
  ASSERT_EQ(r.scenes.size(), 1u);
  // Chapter 11 was not edited, so a passage built now has the same offsets as the stored one.
  const auto stored = passage(11, "想起那枚铜钱");
  ASSERT_EQ(r.scenes[0].clues.size(), 2u);
  // start_of looks in the edited text, where the quote stands four units later. Subtracting 4
  // gives the offset from before the edit, which shows that a stale report keeps its stored
  // position and does not search again.
  EXPECT_EQ(r.scenes[0].clues[0].passage.start_offset, start_of(10, "捡到一枚铜钱") - 4);
  EXPECT_EQ(r.scenes[0].clues[1].passage.start_offset, stored.start_offset);
}

TEST_F(ReportReader, AnAuthorClueOutsideAStaleReportIsLocatedAgain) {
  // The report from SetUp covers chapter 10; it is removed so that a narrower one can take its
  // place.
  ASSERT_TRUE(conn.exec("DELETE FROM foreshadow_report"));
  const auto s2 = scene(passage(12, "北门守将的信物"), 1, "信物", "payoff");
  const auto manual = candidate(s2, passage(10, "铜钱上刻着北字"), std::nullopt, "manual");
  choose(manual, 1, 1);
  report({11, 12});
  // Both chapters gain two units in front. Chapter 12 lies in the report's range, chapter 10
  // outside it.
  ASSERT_TRUE(conn.exec("UPDATE chapters SET content = '冬，' || content WHERE id IN (10, 12)"));
  auto r = read();
  EXPECT_TRUE(r.stale);
  // The scene from SetUp is still stored, so this one is looked up by its id and not by position.
  const auto it = std::ranges::find(r.scenes, s2, &ReportScene::stored_id);
  ASSERT_NE(it, r.scenes.end());
  ASSERT_EQ(it->clues.size(), 1u);
  EXPECT_EQ(it->clues[0].kind, "manual");
  EXPECT_EQ(it->clues[0].reason, "作者指出的前文原句");
  // Nothing is subtracted here: the clue is found again in the current text of chapter 10. Compare
  // the stale clue within the range, which keeps its old offset.
  EXPECT_EQ(it->clues[0].passage.start_offset, start_of(10, "铜钱上刻着北字"));
}

// Both extra passages use words of the scene's own sentence: 原来 opens it and 北门守将 stands further
// on. Neither counts as earlier text, so the list is unchanged.
TEST_F(ReportReader, ClueAfterItsSceneIsNotListed) {
  const auto after = candidate(the_scene, passage(12, "北门守将"), 2);
  const auto before = candidate(the_scene, passage(12, "原来"), 3);
  auto r = read();
  ASSERT_EQ(r.scenes.size(), 1u);
  EXPECT_EQ(clue_ids(r.scenes[0]), (std::vector<std::int64_t>{early, late}));
  // Confirms that two separate rows were stored, so the list above really left out two candidates.
  EXPECT_NE(after, before);
}

// The two clues are settled in different ways: early by its review mark, late because the same
// sentence is already linked to the reveal in the registry. With nothing pending, the scene leaves
// the list and is only counted.
TEST_F(ReportReader, SettledScenesCountAsReviewedUntilANewClueComes) {
  const auto revealed = reveal("铜钱的来历", anchor(12, "原来铜钱是北门守将的信物。"));
  reviewed_scene(the_scene, revealed);
  reviewed_clue(early);
  link(clue(anchor(11, "想起那枚铜钱")), revealed);
  auto r = read();
  EXPECT_TRUE(r.scenes.empty());
  EXPECT_EQ(r.reviewed_count, 1u);
  // An author-added passage makes it pending again, with its reveal.
  const auto added = candidate(the_scene, passage(10, "铜钱上刻着北字"), std::nullopt, "manual");
  choose(added, 1, 1);
  r = read();
  // Only the new passage is listed; the two settled clues do not return with the scene.
  ASSERT_EQ(r.scenes.size(), 1u);
  EXPECT_EQ(r.scenes[0].reveal, revealed);
  EXPECT_EQ(clue_ids(r.scenes[0]), (std::vector<std::int64_t>{added}));
  // The count drops from 1 to 0 because a scene is either listed as pending or counted as reviewed
  // here, not both.
  EXPECT_EQ(r.reviewed_count, 0u);
}

TEST_F(ReportReader, AReviewedSceneWhoseRevealWasDeletedHasNone) {
  // The review row exists but its reveal is NULL. The reveal added next lies on the same sentence
  // and would match an unreviewed scene, but the stored review decides, so it is not adopted.
  reviewed_scene(the_scene, std::nullopt);
  reveal("铜钱的来历", anchor(12, "原来铜钱是北门守将的信物。"));
  auto clues = load_scene_clues(conn, stored_scene(the_scene));
  ASSERT_TRUE(clues);
  EXPECT_EQ(clues->reveal, std::nullopt);
  // The scene is settled even though neither of its clues has a review mark.
  EXPECT_TRUE(clues->settled);
}

TEST_F(ReportReader, ARevealOnTheScenePassageBelongsToIt) {
  struct Reveal {
    std::string title;
    std::string kind;
  };
  struct Case {
    const char* name;
    std::string scene_kind;
    std::vector<Reveal> reveals;
    std::optional<std::size_t> expected;  // index into reveals
  };
  // A lone reveal on the passage is taken whatever its title and kind. With several, title and
  // kind must both fit and exactly one may do so. A payoff scene accepts a reveal of kind reveal,
  // but twist fits only twist: in the last case one entry has the title and the other the kind, so
  // neither matches.
  const std::vector<Case> cases = {
      {"one of any title", "reveal", {{"别的", "twist"}}, 0},
      {"title and kind decide", "payoff", {{"别的", "reveal"}, {"铜钱的来历", "reveal"}}, 1},
      {"two matches: none", "reveal", {{"铜钱的来历", "payoff"}, {"铜钱的来历", "reveal"}}, {}},
      {"twist matches only twist", "twist", {{"铜钱的来历", "reveal"}, {"x", "twist"}}, {}},
  };
  const auto on_scene = anchor(12, "原来铜钱是北门守将的信物。");
  for (const auto& c : cases) {
    // Reveals from the previous case must go first, since the number of reveals on the passage
    // affects the result.
    ASSERT_TRUE(conn.exec("DELETE FROM foreshadow_registry_reveals"));
    ASSERT_TRUE(db::execute(conn, "UPDATE foreshadow_scenes SET kind = ?1", c.scene_kind));
    std::vector<std::int64_t> ids;
    for (const auto& r : c.reveals) {
      // The new ids are kept in the order of the case, so that expected can name a reveal by its
      // index.
      auto id = db::query_value<std::int64_t>(
          conn,
          "INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) VALUES (?1, ?2, ?3) "
          "RETURNING id",
          r.title, r.kind, on_scene);
      ASSERT_TRUE(id && *id);
      ids.push_back(**id);
    }
    const std::optional<std::int64_t> want =
        c.expected ? std::optional(ids[*c.expected]) : std::nullopt;
    EXPECT_EQ(reveal_of_scene(), want) << c.name;
  }
}

TEST_F(ReportReader, ARegistryPassageCutOutNeverMatches) {
  const auto on_scene = anchor(12, "原来铜钱是北门守将的信物。");
  reveal("铜钱的来历", on_scene);
  // The position row has an empty quote and keeps the scene's sentence only as removed_quote.
  // Before this row the lone reveal would match; text that has been cut out does not count as a
  // place.
  ASSERT_TRUE(db::execute(conn,
                          "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, "
                          "start_offset, end_offset, source_hash, removed_quote) VALUES "
                          "(?1, '', 0, 0, 'x', '原来铜钱是北门守将的信物。')",
                          on_scene));
  EXPECT_EQ(reveal_of_scene(), std::nullopt);
}

TEST_F(ReportReader, LoadReportSceneRefusesGoneAndStale) {
  // Loaded once and passed to each call below, including the one after the title edit.
  auto positions = quillstead::foreshadow::load_chapter_positions(conn, false);
  ASSERT_TRUE(positions);
  auto ok = load_report_scene(conn, *positions, the_scene);
  ASSERT_TRUE(ok) << ok.error().data();
  EXPECT_EQ(ok->scene.passage.chapter_title, "三");
  // The report is still fresh at this point, so an unknown id gives kReportGone and not
  // kReportStale.
  auto missing = load_report_scene(conn, *positions, the_scene + 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().data(), kReportGone);
  // Changing only a title, with the content untouched, is enough to make the report stale.
  ASSERT_TRUE(conn.exec("UPDATE chapters SET title = '三改' WHERE id = 12"));
  auto stale = load_report_scene(conn, *positions, the_scene);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().data(), kReportStale);
  // The stored list of chapters is now broken JSON. That is an error of its own, distinct from
  // having no report.
  ASSERT_TRUE(conn.exec("UPDATE foreshadow_report SET chapter_ids = '[10,'"));
  auto broken = load_scan_report(conn);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().data(), kReportRangeUnreadable);
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
