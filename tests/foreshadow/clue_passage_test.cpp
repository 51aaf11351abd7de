// Adding a selected passage to a clue group on a real book: when a passage
// joins, when the clue has it already, when it meets another clue's passage,
// and that refusals leave the registry as it was.
#include "foreshadow/clue_passage.h"

#include <gtest/gtest.h>

#include "foreshadow/registry_base.h"
#include "row_edit_fixture.h"

namespace quillstead::foreshadow {
namespace {

class CluePassage : public testing::RegistryFixture {
 protected:
  // `coin` rests on "一枚铜钱" in chapter 10; `mark` on "北字" there.
  void SetUp() override {
    // The base set-up runs first, since the clues below are placed in the book it leaves.
    RegistryFixture::SetUp();
    coin = clue(anchor(10, "一枚铜钱"));
    mark = clue(anchor(10, "北字"));
  }
  std::vector<std::string> group_of(std::int64_t head) {
    // The comparison in ORDER BY is 0 for the head and 1 for the others, so the head's quote comes
    // first whatever its id, followed by the members by id.
    return rows(
        "SELECT a.quote FROM foreshadow_registry_clue_sources s JOIN foreshadow_registry_anchors a "
        "ON "
        "a.id = s.anchor_id WHERE s.clue_id = " +
        std::to_string(head) + " ORDER BY s.member_id != s.clue_id, s.member_id");
  }
  std::int64_t coin = 0, mark = 0;
};

TEST_F(CluePassage, APassageJoinsTheGroupAsAMemberClue) {
  auto added = add_passage_to_clue(conn, coin, passage(11, "那枚铜钱"));
  ASSERT_TRUE(added) << added.error().debug();
  // The id returned is the head's, not that of the clue newly made for the passage.
  EXPECT_EQ(*added, coin);
  EXPECT_EQ(group_of(coin), (std::vector<std::string>{"一枚铜钱", "那枚铜钱"}));

  // A passage that only meets another clue's (ends where "北字" starts) is
  // no overlap.
  ASSERT_TRUE(add_passage_to_clue(conn, coin, passage(10, "刻着")));
  EXPECT_EQ(group_of(coin), (std::vector<std::string>{"一枚铜钱", "那枚铜钱", "刻着"}));
}

TEST_F(CluePassage, TextTheClueHasAlreadyWritesNothing) {
  const auto before = registry();
  // The quotes meet the clue's own passage in different ways: exactly, inside it, running past its
  // end and starting before it. A partial overlap is enough to count as had already, so the
  // passage is not widened.
  for (const auto& [quote, nth] : std::vector<std::pair<std::string, int>>{
           {"一枚铜钱", 0}, {"铜钱", 0}, {"一枚铜钱。铜", 0}, {"到一枚", 0}}) {
    auto added = add_passage_to_clue(conn, coin, passage(10, quote, nth));
    ASSERT_TRUE(added) << quote << ": " << added.error().debug();
    EXPECT_EQ(*added, coin);
    EXPECT_EQ(registry(), before) << quote;
  }
}

TEST_F(CluePassage, ARevealsPassageIsShared) {
  // The reveal takes this anchor before the clue does, so the passage added next already has a
  // row.
  const auto fire = anchor(11, "北门失火");
  const auto r = reveal("北门", fire);
  ASSERT_TRUE(add_passage_to_clue(conn, coin, passage(11, "北门失火")));
  // The anchors are those of `coin`, `mark` and the reveal. A fourth would mean that the passage
  // had been stored twice.
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_anchors"),
            std::vector<std::string>{"3"});
  EXPECT_EQ(
      rows("SELECT anchor_id FROM foreshadow_registry_reveals WHERE id = " + std::to_string(r)),
      std::vector<std::string>{std::to_string(fire)});
  // The new member clue rests on the reveal's own anchor and belongs to the group of `coin`.
  EXPECT_EQ(rows("SELECT c.anchor_id, m.group_id FROM foreshadow_registry_clue_members m JOIN "
                 "foreshadow_registry_clues c ON c.id = m.member_id"),
            std::vector<std::string>{std::to_string(fire) + "|" + std::to_string(coin)});
}

TEST_F(CluePassage, RefusalsWriteNothing) {
  const auto member_clue = clue(anchor(12, "信物"));
  // Chapter 12's passage now belongs to the group of `mark`, so adding it to `coin` must be
  // refused just like the passage of `mark` itself.
  member(member_clue, mark);
  SourceInput moved = passage(11, "北门");
  // Moving the start by one unit means the quote no longer stands where the selection says, as
  // after an edit to the chapter.
  moved.start += 1;
  struct Case {
    const char* what;
    std::int64_t clue;
    SourceInput at;
    std::string text;
  } cases[] = {
      {"one unit of another clue", coin, passage(10, "上刻着北"), std::string(kOverlapsClue)},
      {"another clue's passage exactly", coin, passage(10, "北字"), std::string(kOverlapsClue)},
      {"a member's passage", coin, passage(12, "信物"), std::string(kOverlapsClue)},
      {"a member as the clue", member_clue, passage(11, "北门"), std::string(kRegistryStale)},
      {"the clue gone", 999, passage(11, "北门"), std::string(kRegistryStale)},
      {"the chapter gone", coin, SourceInput{}, AppError::chapter_not_found().text()},
      {"the selection moved", coin, moved, std::string(kPassageChanged)},
      {"another draft", coin, passage(20, "北门失火"), AppError::invalid_order().text()},
  };
  // The index points at "the chapter gone", the sixth row, whose input was left blank in the
  // table. A row added or moved above it would send these values to the wrong case.
  cases[5].at.chapter_id = 999;
  cases[5].at.quote = "北门";
  const auto before = registry();
  for (const auto& c : cases) {
    auto added = add_passage_to_clue(conn, c.clue, c.at);
    ASSERT_FALSE(added) << c.what;
    EXPECT_EQ(added.error().text(), c.text) << c.what;
    // The whole registry is compared after each refusal, so an anchor or clue written before the
    // check failed would show here.
    EXPECT_EQ(registry(), before) << c.what;
  }
}

}  // namespace
}  // namespace quillstead::foreshadow
