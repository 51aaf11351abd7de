// Merging clue groups on a real book: the group structure and links after a
// merge, the due date the merged group keeps, the merges that change nothing,
// and the refusals that leave the registry as it was.
#include "foreshadow/clue_merge.h"

#include <gtest/gtest.h>

#include "foreshadow/registry_base.h"
#include "row_edit_fixture.h"

namespace quillstead::foreshadow {
namespace {

class ClueMerge : public testing::RegistryFixture {
 protected:
  // The head of a group is listed as a member of itself, so a clue on its own still gives one row.
  std::vector<std::string> groups() {
    return rows(
        "SELECT clue_id, member_id FROM foreshadow_registry_clue_sources ORDER BY member_id");
  }
  // Builds the text that rows() gives for two columns, so expected rows can be written from ids.
  std::string pair(std::int64_t a, std::int64_t b) {
    return std::to_string(a) + "|" + std::to_string(b);
  }
};

TEST_F(ClueMerge, TheSourceGroupJoinsTheTargetWithItsLinks) {
  const auto target = clue(anchor(10, "一枚铜钱"));
  const auto source = clue(anchor(11, "那枚铜钱"));
  const auto m1 = clue(anchor(11, "北门失火"));
  const auto m2 = clue(anchor(12, "信物"));
  // The member comes first and the head of its group second. This makes the source a group of
  // three, while the target stands alone.
  member(m1, source);
  member(m2, source);
  const auto a = reveal("甲");
  const auto b = reveal("乙");
  // The two links from the source test different outcomes: `a` is linked from the source alone, so
  // its link must move over, while `b` is linked from both.
  link(source, a, "possible", "来源的理由");
  link(source, b, "possible", "来源的理由");
  link(target, b, "direct", "目标的理由");

  auto merged = merge_clue_groups(conn, source, target);
  ASSERT_TRUE(merged) << merged.error().debug();
  EXPECT_EQ(*merged, target);
  // The merged group is flat: m1 and m2 now belong to the target directly, not to the source as a
  // group inside the group.
  EXPECT_EQ(groups(), (std::vector<std::string>{pair(target, target), pair(target, source),
                                                pair(target, m1), pair(target, m2)}));
  EXPECT_EQ(rows("SELECT clue_id, reveal_id, kind, reason FROM foreshadow_registry_links ORDER BY "
                 "reveal_id"),
            (std::vector<std::string>{pair(target, a) + "|possible|来源的理由",
                                      pair(target, b) + "|direct|目标的理由"}));
  // A merge regroups clues and leaves their passages alone, so all four anchors made above remain.
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_anchors"),
            std::vector<std::string>{"4"});
}

TEST_F(ClueMerge, AMergeWithinOneGroupWritesNothing) {
  const auto target = clue(anchor(10, "一枚铜钱"));
  const auto m = clue(anchor(11, "那枚铜钱"));
  member(m, target);
  const auto before = registry();
  // The source is first the target itself and then a member already in its group. Both count as
  // success and return the target, without touching a row.
  for (const auto source : {target, m}) {
    auto merged = merge_clue_groups(conn, source, target);
    ASSERT_TRUE(merged) << merged.error().debug();
    EXPECT_EQ(*merged, target);
    EXPECT_EQ(registry(), before);
  }
}

TEST_F(ClueMerge, RefusalsWriteNothing) {
  const auto head = clue(anchor(10, "一枚铜钱"));
  const auto m = clue(anchor(11, "那枚铜钱"));
  member(m, head);
  const auto third = clue(anchor(12, "信物"));
  const auto third_member = clue(anchor(12, "原来"));
  // This second group is for the case where the source is a member elsewhere. Unlike a member of
  // the target's own group, such a clue may not be pulled out of its group by a merge.
  member(third_member, third);
  const auto lone = clue(anchor(11, "北门失火"));
  const auto script = clue(anchor(20, "井边的铜钱"));
  // Chapter 13 exists just long enough to place an anchor in it. Deleting it leaves a clue whose
  // passage no longer has a chapter.
  ASSERT_TRUE(db::execute(
      conn, "INSERT INTO chapters (id, title, sort, content) VALUES (13, '四', 4, '残页')"));
  const auto orphaned = clue(anchor(13, "残页"));
  ASSERT_TRUE(db::execute(conn, "DELETE FROM chapters WHERE id = 13"));

  // The target must be the head of its group and both clues must exist. The source must head its
  // own group or already be in the target's, share the target's draft and still have a passage.
  struct Case {
    const char* what;
    std::int64_t source, target;
    std::string text;
  } cases[] = {
      {"target is a member", lone, m, std::string(kRegistryStale)},
      {"target gone", lone, 999, std::string(kRegistryStale)},
      {"source gone", 999, head, std::string(kRegistryStale)},
      {"source in a third group", third_member, head, std::string(kRegistryStale)},
      {"another draft", script, head, AppError::invalid_order().text()},
      {"no passage left", orphaned, head, std::string(kClueChanged)},
  };
  // The snapshot is taken after all the setup, chapter 13's removal included, so a difference can
  // come only from a refused merge.
  const auto before = registry();
  for (const auto& c : cases) {
    auto merged = merge_clue_groups(conn, c.source, c.target);
    ASSERT_FALSE(merged) << c.what;
    EXPECT_EQ(merged.error().text(), c.text) << c.what;
    EXPECT_EQ(registry(), before) << c.what;
  }
}

TEST_F(ClueMerge, TheEarlierDueDateStaysWithTheTarget) {
  const auto source = clue(anchor(10, "一枚铜钱"));
  const auto target = clue(anchor(11, "那枚铜钱"));
  // Chapters 10, 11, 12 are the 1st, 2nd and 3rd of the novel; 20 is not
  // one of its chapters.
  struct Case {
    const char* what;
    // A due date names either a chapter or a place in the order, and the two are compared by
    // place. Chapter 11 is the 2nd, so it ties with ordinal 2 and the target keeps its own form;
    // ordinal 4 comes after chapter 12, the 3rd, and loses.
    const char* source_due;  // due_chapter_id, due_ordinal, due_source
    const char* target_due;
    // The three columns travel together: when the source's date wins, its due_source comes along,
    // as in "11|NULL|weave".
    const char* target_after;
  } cases[] = {
      {"earlier chapter wins", "11, NULL, 'weave'", "12, NULL, 'author'", "11|NULL|weave"},
      {"a planned 4th is not before the 3rd", "NULL, 4, 'weave'", "12, NULL, 'author'",
       "12|NULL|author"},
      {"a tie keeps the target's", "11, NULL, 'weave'", "NULL, 2, 'author'", "NULL|2|author"},
      {"no source due", "NULL, NULL, NULL", "12, NULL, 'author'", "12|NULL|author"},
      {"no target due", "NULL, 3, 'author'", "NULL, NULL, NULL", "NULL|3|author"},
      {"a target due outside the draft counts as none", "12, NULL, 'weave'", "20, NULL, 'author'",
       "12|NULL|weave"},
      {"a source due outside the draft is dropped", "20, NULL, 'weave'", "NULL, NULL, NULL",
       "NULL|NULL|NULL"},
  };
  for (const auto& c : cases) {
    // Each merge leaves the source a member of the target. Without this reset the next case would
    // be a merge within one group, which writes nothing, and the new due dates would stay as they
    // were set.
    testing::exec_ok(conn, "DELETE FROM foreshadow_registry_clue_members");
    // All three columns are set in one go, NULLs included, so nothing is carried over from the
    // case before.
    testing::exec_ok(
        conn, "UPDATE foreshadow_registry_clues SET (due_chapter_id, due_ordinal, due_source) = (" +
                  std::string(c.source_due) + ") WHERE id = " + std::to_string(source));
    testing::exec_ok(
        conn, "UPDATE foreshadow_registry_clues SET (due_chapter_id, due_ordinal, due_source) = (" +
                  std::string(c.target_due) + ") WHERE id = " + std::to_string(target));
    auto merged = merge_clue_groups(conn, source, target);
    ASSERT_TRUE(merged) << c.what << ": " << merged.error().debug();
    const std::string due =
        "SELECT due_chapter_id, due_ordinal, due_source FROM foreshadow_registry_clues WHERE id = ";
    EXPECT_EQ(rows(due + std::to_string(target)), std::vector<std::string>{c.target_after})
        << c.what;
    // The source's due date is cleared in every case, given over or not.
    EXPECT_EQ(rows(due + std::to_string(source)), std::vector<std::string>{"NULL|NULL|NULL"})
        << c.what;
  }
}

}  // namespace
}  // namespace quillstead::foreshadow
