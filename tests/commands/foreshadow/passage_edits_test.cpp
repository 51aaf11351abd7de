/*
 * Calls the functions behind registering, repointing and accepting passages directly on the
 * fixture's connection and checks the rows they leave. SetUp seeds clues and reveals whose anchors
 * sit at known offsets, and the tests then move, duplicate or reword them. Spans are half-open and
 * counted in UTF-16 units, so 伏笔 at 3 ends at 5. Refusals go through expect_refused, which
 * compares full table dumps from before and after the call. The accept tests first call
 * edit_chapter_11, which leaves the registered quotes behind the chapter's text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/foreshadow/registry/register_clue_command.h"
#include "commands/foreshadow/registry/repoint_commands.h"
#include "foreshadow/registry_base.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

using foreshadow::kClueAfterReveal;
using foreshadow::kCluePassagesLost;
using foreshadow::kOverlapsClue;
using foreshadow::kPassageChanged;
using foreshadow::kRegisteredElsewhere;
using foreshadow::kRegistryStale;
using foreshadow::SourceInput;
using foreshadow::text_error;
using testing::exec_ok;
using testing::rows_of;

// 甲0埋1下2伏3笔4。5乙6又7提8起9。10丙11说12出13真14相15。16
const std::string kText11 = "甲埋下伏笔。乙又提起。丙说出真相。";
// 后0来1伏2笔3揭4开5了6。7
const std::string kText12 = "后来伏笔揭开了。";
// The chapter 11 after an edit:
// 序0。1甲2埋3下4伏5笔6。7乙8又9提10起11来12。13丙14说15出16真17相18。19
const std::string kText11Edited = "序。甲埋下伏笔。乙又提起来。丙说出真相。";

// Only adds the quotes and escapes nothing, so the text passed in must not contain a single quote.
std::string q(const std::string& text) { return "'" + text + "'"; }

// Chapters 11, 12 and the deleted 13 of draft 1, and 21 of draft 2.
// Clue 1 (伏笔 of 11) pays off at reveal 1 (揭开 of 12); clue 2 (提起 of 11)
// at reveal 2 (真相 of 11); clue 3 lies in the deleted chapter and pays off at
// reveal 3 (后来 of 12).
class PassageEdits : public testing::FixtureBook {
 public:
  // Public because expect_refused, a free function, takes its snapshots through it. Members and
  // links are dumped too, so a change in grouping or pairing also shows.
  std::vector<std::string> registry() {
    return testing::dump_tables(
        conn, {"foreshadow_registry_anchors", "foreshadow_registry_anchor_positions",
               "foreshadow_registry_clues", "foreshadow_registry_clue_members",
               "foreshadow_registry_reveals", "foreshadow_registry_links"});
  }

 protected:
  void SetUp() override {
    // Anchors in live chapters carry the hash of the text seeded here, so they start out in step
    // with their chapters. Anchor 2 alone gets a position row, which gives the repoint test
    // something to drop. Ids 6 and 8 stay free for anchors that later tests insert.
    const std::string h11 = q(text::source_hash(kText11));
    const std::string h12 = q(text::source_hash(kText12));
    exec_ok(
        conn,
        "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1);"
        "INSERT INTO chapters (id, draft_id, title, sort, content) VALUES "
        "(11, 1, '一', 10, " +
            q(kText11) + "), (12, 1, '二', 11, " + q(kText12) +
            "), "
            "(21, 2, '剧一', 0, '剧本台词。');"
            "INSERT INTO chapters (id, draft_id, title, sort, content, deleted_at) VALUES "
            "(13, 1, '删', 12, '删掉的伏笔。', 'x');"
            "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, "
            "quote, start_offset, end_offset, source_hash, unique_quote) VALUES "
            "(1, 11, 11, '一', '伏笔', 3, 5, " +
            h11 +
            ", 1),"
            "(2, 11, 11, '一', '提起', 8, 10, " +
            h11 +
            ", 1),"
            "(3, 12, 12, '二', '揭开', 4, 6, " +
            h12 +
            ", 1),"
            "(4, 11, 11, '一', '真相', 14, 16, " +
            h11 +
            ", 1),"
            "(5, 13, 13, '删', '伏笔', 4, 6, 'h13', 1),"
            "(7, 12, 12, '二', '后来', 0, 2, " +
            h12 +
            ", 1);"
            "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, start_offset, "
            "end_offset, source_hash) VALUES (2, '提起', 8, 10, " +
            h11 +
            ");"
            "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (2, 2), (3, 5);"
            "INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES "
            "(1, '揭开', 'reveal', 3), (2, '真相', 'twist', 4), (3, '后来', 'payoff', 7);"
            "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES "
            "(1, 1, 'manual', ''), (2, 2, 'direct', '扫描'), (3, 3, 'manual', '');");
  }
  // Joins the columns with | in the order selected. A missing anchor gives an empty string, so a
  // comparison with an expected row fails instead of reading past the end.
  std::string anchor_row(int id) {
    auto rows = rows_of(conn,
                        "SELECT chapter_ref, chapter_id, chapter_title, quote, "
                        "start_offset, end_offset, source_hash, unique_quote FROM "
                        "foreshadow_registry_anchors WHERE id = " +
                            std::to_string(id));
    return rows.empty() ? "" : rows.front();
  }
  // Changes the text and writes the matching positions by hand, leaving the anchor rows as
  // registered. Anchor 1 only moves, from 3 to 5; anchor 2 grows from 提起 to 提起来 and anchor 4 from
  // 真相 to 真相。. The old positions are deleted first because the fixture already holds one for
  // anchor 2.
  void edit_chapter_11() {
    const std::string h = q(text::source_hash(kText11Edited));
    exec_ok(conn, "UPDATE chapters SET content = " + q(kText11Edited) +
                      " WHERE id = 11; DELETE FROM foreshadow_registry_anchor_positions;"
                      "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, "
                      "start_offset, end_offset, source_hash) VALUES "
                      "(1, '伏笔', 5, 7, " +
                      h + "), (2, '提起来', 10, 13, " + h +
                      "),"
                      "(4, '真相。', 17, 20, " +
                      h + ")");
  }
};

// Refusals leave every registry row as it was.
template <class Call>
void expect_refused(PassageEdits& t, Call call, const AppError& want, const char* name) {
  // The call arrives as a callable so that this snapshot is taken before it runs. A failed ASSERT
  // below leaves only this helper; the test that called it goes on with its next check.
  const auto before = t.registry();
  auto got = call();
  ASSERT_FALSE(got) << name;
  EXPECT_EQ(got.error(), want) << name << ": " << got.error().debug();
  EXPECT_EQ(t.registry(), before) << name;
}

TEST_F(PassageEdits, RegisteringAPassage) {
  // New: an anchor and a clue, the span counted in UTF-16 units.
  exec_ok(conn, "UPDATE chapters SET content = '𠀀甲' WHERE id = 21");
  // 𠀀 lies outside the basic plane and takes two UTF-16 units, 甲 takes one, so the span ends at 3.
  // Counting code points would give 2.
  auto made = register_passage_as_clue(conn, {21, 0, "𠀀甲"});
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(rows_of(conn,
                    "SELECT c.id, a.chapter_ref, a.quote, a.start_offset, a.end_offset, "
                    "a.unique_quote FROM foreshadow_registry_clues c JOIN "
                    "foreshadow_registry_anchors a ON a.id = c.anchor_id WHERE c.id = " +
                        std::to_string(*made)),
            (std::vector<std::string>{std::to_string(*made) + "|21|𠀀甲|0|3|1"}));

  // The same selection again, or the passage of a member clue: the clue the
  // registry shows, and nothing written.
  exec_ok(conn, "INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (2, 1)");
  const auto before = registry();
  EXPECT_EQ(register_passage_as_clue(conn, {21, 0, "𠀀甲"}), *made);
  // 提起 belongs to clue 2, but clue 2 is now a member of group 1, so the answer is the group's
  // clue, 1.
  EXPECT_EQ(register_passage_as_clue(conn, {11, 8, "提起"}), 1);
  EXPECT_EQ(registry(), before);

  // A reveal's passage gets a clue on the same anchor; an overlapping
  // selection becomes an anchor and a clue of its own.
  auto on_reveal = register_passage_as_clue(conn, {12, 4, "揭开"});
  ASSERT_TRUE(on_reveal);
  EXPECT_EQ(testing::int_of(conn, "SELECT anchor_id FROM foreshadow_registry_clues WHERE id = " +
                                      std::to_string(*on_reveal)),
            3);
  // 笔。 covers 4 to 6 and shares 笔 with 伏笔 at 3 to 5. Registering reuses an anchor only for the
  // same span, so the count grows by one; repointing, in contrast, refuses to overlap another
  // clue's passage.
  const auto anchors = testing::int_of(conn, "SELECT count(*) FROM foreshadow_registry_anchors");
  auto overlapping = register_passage_as_clue(conn, {11, 4, "笔。"});
  ASSERT_TRUE(overlapping);
  EXPECT_EQ(testing::int_of(conn, "SELECT count(*) FROM foreshadow_registry_anchors"), anchors + 1);

  // Inside a transaction of the caller's, rolled back with it.
  const auto kept = registry();
  {
    // The transaction goes out of scope without a commit, which rolls it back. The function must
    // therefore work inside an open transaction and not commit on its own, or the new rows would
    // outlive the block.
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(register_passage_as_clue(conn, {12, 0, "后来伏笔"}));
  }
  EXPECT_EQ(registry(), kept);
}

TEST_F(PassageEdits, RegisteringRefusals) {
  // 删掉 does stand at 0 in chapter 13, so only the deletion mark can cause this refusal.
  expect_refused(
      *this,
      [&] {
        return register_passage_as_clue(conn, {13, 0, "删掉"});
      },
      AppError::chapter_not_found(), "deleted chapter");
  expect_refused(
      *this,
      [&] {
        return register_passage_as_clue(conn, {11, 4, "伏笔"});
      },
      text_error(kPassageChanged), "quote not at start");
  // An empty quote would match at any offset, so it needs a refusal of its own; otherwise an
  // anchor with no extent could be registered.
  expect_refused(
      *this,
      [&] {
        return register_passage_as_clue(conn, {11, 0, ""});
      },
      text_error(kPassageChanged), "empty quote");
}

TEST_F(PassageEdits, RepointMovesTheRegistrationAndDropsThePosition) {
  // To its own registered passage: no row changes.
  auto before = registry();
  // Position rows are part of the snapshot, so a repoint that changes nothing must leave them
  // alone as well.
  ASSERT_TRUE(repoint_registry_anchor(conn, 1, {11, 3, "伏笔"}));
  EXPECT_EQ(registry(), before);

  // Touching the next clue passage (提起 at 8) is fine.
  ASSERT_TRUE(repoint_registry_anchor(conn, 1, {11, 5, "。乙又"}));
  // The new span ends at 8, just where 提起 begins. Ends are exclusive, so the two share no unit and
  // do not overlap.
  EXPECT_EQ(anchor_row(1), "11|11|一|。乙又|5|8|" + text::source_hash(kText11) + "|1");

  // The new span, 8 to 11, covers the anchor's own old one, 8 to 10; an anchor does not count as
  // overlapping itself. Its position described the old registration and has to go with it.
  ASSERT_TRUE(repoint_registry_anchor(conn, 2, {11, 8, "提起。"}));
  EXPECT_EQ(anchor_row(2), "11|11|一|提起。|8|11|" + text::source_hash(kText11) + "|1");
  EXPECT_EQ(testing::int_of(conn, "SELECT count(*) FROM foreshadow_registry_anchor_positions"), 0);

  // A clue passage in a deleted chapter moves into a live one before its reveal.
  ASSERT_TRUE(repoint_registry_anchor(conn, 5, {11, 11, "丙说"}));
  // Chapter reference, id and title all change from chapter 13 to 11 along with the span. Its
  // reveal is at the start of chapter 12, so any place in chapter 11 comes before it.
  EXPECT_EQ(anchor_row(5), "11|11|一|丙说|11|13|" + text::source_hash(kText11) + "|1");
}

TEST_F(PassageEdits, RepointRefusals) {
  struct Case {
    const char* name;
    std::int64_t anchor;
    std::int64_t chapter;
    std::uint64_t start;
    std::string quote;
    AppError want;
  };
  // Order is judged by chapter first, then offset: clue 2 at 15 is past its reveal at 14, and clue
  // 1 at 6 in chapter 12 is past its reveal at 4. 乙又提 covers 6 to 9 and meets 提起 in unit 8. Anchor
  // 7 is refused even on the passage it already registers, because its clue lies in the deleted
  // chapter and the order cannot be checked.
  const std::vector<Case> cases = {
      {"no such anchor", 99, 11, 3, "伏笔", text_error(kRegistryStale)},
      {"chapter deleted", 1, 13, 0, "删掉", AppError::chapter_not_found()},
      {"quote not at start", 1, 11, 2, "伏笔", text_error(kPassageChanged)},
      {"overlaps another clue passage by one unit", 1, 11, 6, "乙又提", text_error(kOverlapsClue)},
      {"onto another clue's passage", 1, 11, 8, "提起", text_error(kOverlapsClue)},
      {"clue passage past its reveal", 2, 11, 15, "相。", text_error(kClueAfterReveal)},
      {"clue passage past a reveal in a later chapter", 1, 12, 6, "了。",
       text_error(kClueAfterReveal)},
      {"reveal passage before its clue", 3, 11, 0, "甲埋", text_error(kClueAfterReveal)},
      {"reveal of a clue that cannot be located", 7, 12, 0, "后来", text_error(kCluePassagesLost)},
      {"onto a passage another anchor registers", 3, 11, 14, "真相",
       text_error(kRegisteredElsewhere)},
  };
  for (const auto& c : cases) {
    // Each refusal must leave the registry untouched, so the cases do not depend on one another
    // and all start from the seeded rows.
    expect_refused(
        *this,
        [&] {
          return repoint_registry_anchor(conn, c.anchor, {c.chapter, c.start, c.quote});
        },
        c.want, c.name);
  }
  // One passage of the group before the reveal is enough.
  exec_ok(conn,
          "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, "
          "quote, start_offset, end_offset, source_hash, unique_quote) VALUES (6, 11, 11, '一', "
          "'甲埋', 0, 2, " +
              q(text::source_hash(kText11)) +
              ", 1);"
              "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (4, 6);"
              "INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (4, 1);");
  // The table above refuses this same move. Now clue 4, a member of group 1, has its passage at 0
  // in chapter 11, so the group still has one before the reveal.
  EXPECT_TRUE(repoint_registry_anchor(conn, 1, {12, 6, "了。"}));
}

TEST_F(PassageEdits, AcceptingCurrentWording) {
  edit_chapter_11();
  const std::string h = text::source_hash(kText11Edited);
  // Moved only: nothing to accept.
  auto before = registry();
  // Accepting is about wording: the quote is still 伏笔, so a shift from 3 to 5 counts as no change
  // and the row keeps its old offsets.
  EXPECT_EQ(accept_current_passages(conn, 1), 0u);
  EXPECT_EQ(registry(), before);

  EXPECT_EQ(accept_current_passages(conn, 2), 1u);
  EXPECT_EQ(anchor_row(2), "11|11|一|提起来|10|13|" + h + "|1");
  // Anchor 2 now registers what its position said, so that row is dropped; the positions of the
  // other anchors stay.
  EXPECT_EQ(rows_of(conn, "SELECT anchor_id FROM foreshadow_registry_anchor_positions ORDER BY 1"),
            (std::vector<std::string>{"1", "4"}));

  // Named alone, an anchor whose passage cannot be read is an error, while the batch below passes
  // over the same anchor without one.
  expect_refused(
      *this, [&] { return accept_current_passages(conn, 5); }, text_error(kPassageChanged),
      "deleted chapter, one anchor");
  expect_refused(
      *this, [&] { return accept_current_passages(conn, 99); }, text_error(kRegistryStale),
      "no such anchor");

  // The batch skips the deleted chapter's anchor and rewrites the rest.
  EXPECT_EQ(accept_current_passages(conn, std::nullopt), 1u);
  // Anchor 4 is the one rewritten: anchor 2 was accepted above, and anchor 1 has merely moved.
  EXPECT_EQ(anchor_row(4), "11|11|一|真相。|17|20|" + h + "|1");
  EXPECT_EQ(anchor_row(1), "11|11|一|伏笔|3|5|" + text::source_hash(kText11) + "|1");
  // A second batch finds nothing left to accept, so repeating it is harmless.
  EXPECT_EQ(accept_current_passages(conn, std::nullopt), 0u);
}

TEST_F(PassageEdits, ABatchWithADuplicateRewritesNothing) {
  edit_chapter_11();
  // Anchor 8 already registers what anchor 4 now reads; anchor 2, before it
  // in the batch, would be rewritten.
  exec_ok(conn,
          "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, "
          "quote, start_offset, end_offset, source_hash, unique_quote) VALUES (8, 11, 11, '一', "
          "'真相。', 17, 20, " +
              q(text::source_hash(kText11Edited)) + ", 1)");
  // The batch is all or nothing. Anchor 4 would come to register 真相。 at 17 to 20, just as anchor 8
  // does, so the whole call fails and anchor 2 must still read 提起 with its position in place.
  expect_refused(
      *this, [&] { return accept_current_passages(conn, std::nullopt); },
      text_error(kRegisteredElsewhere), "duplicate in the batch");
}

}  // namespace
}  // namespace quillstead::commands
