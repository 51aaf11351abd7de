/*
 * Drives arc proposals from listing through decision to reopening, against a test book held in a
 * database. propose() copies a chapter's present content into the proposal, so a later edit of
 * that chapter makes the two texts differ and can stop the proposal from applying. Tests then list
 * the groups, accept or reject by proposal id, and read the tables back as text to see what was
 * written. A decision answers with the arcs the chapters had before it, which is what the undo
 * needs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcs/arc_stage_book.h"
#include "arcs/proposals.h"

namespace quillstead::arcs {
namespace {

using Ids = std::vector<std::int64_t>;

class ArcProposalsTest : public testing::ArcStageBook {
 protected:
  std::int64_t propose(std::int64_t chapter_id, std::optional<std::int64_t> from,
                       const std::string& top, const std::string& sub = "") {
    // Only the top title is bound as ?1. The sub title is spliced into the SQL, so it must not
    // contain a single quote. The chapter has to exist: for an unknown id the SELECT yields no
    // row, nothing is inserted, and last_insert_rowid() would return the id of an earlier insert.
    run("INSERT INTO arc_proposals (chapter_id, from_arc, top_title, sub_title, source_text) "
        "SELECT id, " +
            (from ? std::to_string(*from) : std::string("NULL")) + ", ?1, '" + sub +
            "', content FROM chapters WHERE id = " + std::to_string(chapter_id),
        top);
    return conn.last_insert_rowid();
  }
  // A failed listing is recorded as a test failure and then returned as an empty list, so a check
  // for emptiness cannot pass on an error unnoticed.
  std::vector<ArcProposalGroup> listed() {
    auto groups = build_arc_proposal_view(conn);
    EXPECT_TRUE(groups) << groups.error().debug();
    return groups ? *groups : std::vector<ArcProposalGroup>{};
  }
  std::vector<std::string> statuses() {
    return rows("SELECT id, status FROM arc_proposals ORDER BY id");
  }
  std::vector<std::string> chapter_arcs() {
    return rows("SELECT id, arc_id, arc_by_author FROM chapters ORDER BY id");
  }
};

TEST_F(ArcProposalsTest, NeighboursWithTheSameProposalFormOneGroup) {
  EXPECT_TRUE(listed().empty());
  chapters(7);
  auto a = arc("A");
  auto b = arc("B", a);
  for (int i : {1, 2, 3, 5}) assign(i, b);
  Ids p;
  // Chapter 4 gets no proposal, so it splits 1 to 3 from 5 although their proposals are alike.
  // Chapter 6 also goes to C but starts from no arc, and 7 adds the sub title D, which gives four
  // groups: {1,2,3}, {5}, {6}, {7}.
  for (int i : {1, 2, 3, 5}) p.push_back(propose(i, b, "C"));
  p.push_back(propose(6, std::nullopt, "C"));
  p.push_back(propose(7, std::nullopt, "C", "D"));
  auto groups = listed();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0],
            (ArcProposalGroup{{p[0], p[1], p[2]}, {1, 2, 3}, "第1章", "第3章", "A · B", "C", ""}));
  EXPECT_EQ(groups[1], (ArcProposalGroup{{p[3]}, {5}, "第5章", "第5章", "A · B", "C", ""}));
  EXPECT_EQ(groups[2], (ArcProposalGroup{{p[4]}, {6}, "第6章", "第6章", "", "C", ""}));
  EXPECT_EQ(groups[3].to_sub, "D");
  EXPECT_EQ(arc_proposal_group_json(groups[0]).dump(),
            R"({"ids":[)" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                std::to_string(p[2]) +
                R"(],"chapterIds":[1,2,3],"firstTitle":"第1章","lastTitle":"第3章",)"
                R"("fromLabel":"A · B","toTop":"C","toSub":""})");
}

TEST_F(ArcProposalsTest, ProposalsThatNoLongerApplyDropOutWithoutAWrite) {
  chapters(6);
  auto a = arc("A");
  auto b = arc("B", a);
  for (int i = 1; i <= 6; ++i) assign(i, b);
  Ids p;
  for (int i = 1; i <= 6; ++i) p.push_back(propose(i, b, "C"));
  // From here each chapter but 3 loses its proposal for a different reason: 1 was placed by the
  // author, 2 has new words, 4 is superseded, 5 has no source text and 6 is deleted.
  run("UPDATE chapters SET arc_by_author = 1 WHERE id = 1");
  chapter(2, "第2章改写了。");
  chapter(3, "第3章的正文！！\n");  // punctuation and line breaks only: still applies
  run("UPDATE arc_proposals SET superseded = 1 WHERE chapter_id = 4");
  run("UPDATE arc_proposals SET source_text = NULL WHERE chapter_id = 5");
  run("UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 6");
  auto groups = listed();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].chapter_ids, (Ids{3}));

  // A deleted top arc hides the proposals of its sub-arc's chapters.
  run("UPDATE arcs SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " + std::to_string(a));
  EXPECT_TRUE(listed().empty());
  // Accepting proposals that no longer apply is not an error: the call succeeds with no moves and
  // leaves them pending.
  auto moved = decide_arc_proposals(conn, p, {});
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->empty());
  EXPECT_EQ(rows("SELECT DISTINCT status FROM arc_proposals"),
            (std::vector<std::string>{"pending"}));
}

TEST_F(ArcProposalsTest, AcceptingMovesIntoExistingArcsAndMakesMissingOnesOnce) {
  chapters(5);
  auto a = arc("A");
  auto b = arc("B", a);
  auto d = arc("D", a);
  // Two top arcs share the title T. The proposal for T must land in the first one, with the lower
  // id, and must not create a third.
  auto twin = arc("T");
  arc("T");
  assign(1, b);
  assign(2, b);
  auto p1 = propose(1, b, "A", "D");
  auto p2 = propose(2, b, "A", "E");
  auto p3 = propose(3, std::nullopt, "新");
  auto p4 = propose(4, std::nullopt, "新");
  auto p5 = propose(5, std::nullopt, "T");
  auto moved = decide_arc_proposals(conn, Ids{p1, p2, p3, p4, p5}, {});
  ASSERT_TRUE(moved) << moved.error().debug();
  // The answer holds the arcs from before the move: chapter 1 reports B although it now sits in D,
  // and chapters 3 to 5 report null.
  EXPECT_EQ(arc_changes_json(*moved).dump(),
            R"([{"chapterId":1,"arcId":)" + std::to_string(b) +
                R"(,"author":false},{"chapterId":2,"arcId":)" + std::to_string(b) +
                R"(,"author":false},{"chapterId":3,"arcId":null,"author":false},)"
                R"({"chapterId":4,"arcId":null,"author":false},)"
                R"({"chapterId":5,"arcId":null,"author":false}])");
  // The five arcs made above have ids 1 to 5. E is created under the existing A as 6, and the
  // title shared by p3 and p4 creates a single arc, 7.
  EXPECT_EQ(rows("SELECT id, parent_id, title, source FROM arcs WHERE id > 5 ORDER BY id"),
            (std::vector<std::string>{"6|" + std::to_string(a) + "|E|ai", "7|NULL|新|ai"}));
  EXPECT_EQ(chapter_arcs(),
            (std::vector<std::string>{"1|" + std::to_string(d) + "|0", "2|6|0", "3|7|0", "4|7|0",
                                      "5|" + std::to_string(twin) + "|0"}));
  EXPECT_EQ(rows("SELECT DISTINCT status FROM arc_proposals"),
            (std::vector<std::string>{"accepted"}));
}

TEST_F(ArcProposalsTest, ABlankTitleFailsTheWholeDecision) {
  chapters(2);
  auto p1 = propose(1, std::nullopt, "新篇");
  // U+3000 is the ideographic space, so this title counts as blank even though it isn't empty. The
  // valid p1 comes first in the list, yet its arc and its move must not survive the failure.
  auto p2 = propose(2, std::nullopt, " \u3000 ");
  auto moved = decide_arc_proposals(conn, Ids{p1, p2}, {});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), "篇章名不能为空");
  EXPECT_TRUE(rows("SELECT id FROM arcs").empty());
  EXPECT_EQ(chapter_arcs(), (std::vector<std::string>{"1|NULL|0", "2|NULL|0"}));
  EXPECT_EQ(rows("SELECT DISTINCT status FROM arc_proposals"),
            (std::vector<std::string>{"pending"}));
}

TEST_F(ArcProposalsTest, RejectionsComeAfterAcceptancesAndTouchOnlyOpenProposals) {
  chapters(3);
  auto p1 = propose(1, std::nullopt, "A");
  auto p2 = propose(2, std::nullopt, "A");
  auto p3 = propose(3, std::nullopt, "A");
  chapter(2, "第2章已经不同。");
  run("UPDATE arc_proposals SET superseded = 1 WHERE id = " + std::to_string(p3));
  // p1 is in both lists and ends accepted, because the rejection then finds it no longer pending.
  // p2 cannot be accepted since its chapter changed, so it is still pending and gets rejected. The
  // superseded p3 is left alone, and the unknown id 999 is ignored in both lists.
  auto moved = decide_arc_proposals(conn, Ids{p1, p2, 999}, Ids{p1, p2, p3, 999});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->size(), 1u);
  EXPECT_EQ(statuses(), (std::vector<std::string>{std::to_string(p1) + "|accepted",
                                                  std::to_string(p2) + "|rejected",
                                                  std::to_string(p3) + "|pending"}));
  auto none = decide_arc_proposals(conn, {}, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(ArcProposalsTest, ReopeningAfterTheUndoListsTheSameGroupsAgain) {
  chapters(3);
  auto a = arc("A");
  for (int i = 1; i <= 3; ++i) assign(i, a);
  Ids p;
  for (int i = 1; i <= 3; ++i) p.push_back(propose(i, a, "B"));
  // Superseded and already rejected, this one must stay as it is when the whole list is reopened
  // below.
  run("UPDATE arc_proposals SET superseded = 1, status = 'rejected' WHERE id = " +
      std::to_string(p[2]));
  auto before = listed();
  auto moved = decide_arc_proposals(conn, Ids{p[0]}, Ids{p[1]});
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->size(), 1u);
  EXPECT_TRUE(listed().empty());
  // The page's undo: the decision's answer back through the assignments.
  for (const auto& change : *moved) assign(change.chapter_id, change.arc_id, change.author);
  ASSERT_TRUE(reopen_arc_proposals(conn, p));
  EXPECT_EQ(listed(), before);
  EXPECT_EQ(statuses()[2], std::to_string(p[2]) + "|rejected");  // superseded: unchanged
  // The undo restores assignments and statuses only; arc B, created by the acceptance, remains.
  EXPECT_EQ(rows("SELECT title FROM arcs ORDER BY id"), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(reopen_arc_proposals(conn, {}));
}

// Punctuation and line breaks are ignored in the comparison, but there must be something left to
// compare: two identical texts made of punctuation alone do not match, nor do two empty ones.
TEST(ArcSourceTextMatches, NeedsALetterOrDigitAndTheSameOnes) {
  EXPECT_TRUE(arc_source_text_matches("他来了。", "他来了！\n"));
  EXPECT_FALSE(arc_source_text_matches("他来了。", "她来了。"));
  EXPECT_FALSE(arc_source_text_matches("", ""));
  EXPECT_FALSE(arc_source_text_matches("……", "……"));
}

}  // namespace
}  // namespace quillstead::arcs
