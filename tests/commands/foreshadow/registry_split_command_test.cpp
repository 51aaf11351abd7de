// Splitting a merged passage off its clue group through the running
// application, undone and redone through its history commands.
#include <gtest/gtest.h>

#include "foreshadow/history.h"
#include "foreshadow/registry_base.h"
#include "session/app_state.h"
#include "support/registry_commands.h"

namespace quillstead::commands {
namespace {

// Clue 1 (its passage in chapter 11) heads clue 2, which kept a planned due
// chapter from before the merge, and clue 3 from chapter 12; clue 1 is
// linked to reveal 1; clue 4 stands alone.
class SplitPassage : public testing::RegistryCommandsTest {
 protected:
  void SetUp() override {
    RegistryCommandsTest::SetUp();
    side(
        "INSERT INTO chapters (id, volume_id, title, sort, content) VALUES "
        "(11, 1, '第二章', 1, '林照推门进来。'), (12, 1, '第三章', 2, '原来她早就知道。');"
        "INSERT INTO foreshadow_registry_anchors VALUES "
        "(1, 11, 11, '第二章', '林照', 0, 2, 'h', 1), (2, 11, 11, '第二章', '推门', 2, 4, 'h', 1),"
        "(3, 12, 12, '第三章', '早就', 3, 5, 'h', 1), (4, 12, 12, '第三章', '知道', 5, 7, 'h', 1);"
        "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (3, 3), (4, 4);"
        "INSERT INTO foreshadow_registry_clues (id, anchor_id, due_ordinal, due_source, "
        "dormant_muted) VALUES (2, 2, 9, 'author', 1);"
        "INSERT INTO foreshadow_registry_clue_members VALUES (2, 1), (3, 1);"
        "INSERT INTO foreshadow_registry_reveals (id, title, kind) VALUES (1, '身世', 'reveal');"
        "INSERT INTO foreshadow_registry_links VALUES (1, 1, 'manual', '');");
  }
  testing::Answer split(std::int64_t clue, std::int64_t anchor) {
    return edit("foreshadow_split_passage", {{"clueId", clue}, {"anchorId", anchor}});
  }
  std::optional<std::string> clue_two() {
    return text(
        "SELECT s.clue_id || ' ' || ifnull(c.due_ordinal, '-') || ' ' || ifnull(c.due_source, '-') "
        "|| ' ' || c.dormant_muted FROM foreshadow_registry_clue_sources s JOIN "
        "foreshadow_registry_clues c ON c.id = s.member_id WHERE s.member_id = 2");
  }
};

TEST_F(SplitPassage, TheMemberLeavesWithoutItsDueDateAndUndoBringsBothBack) {
  auto a = split(1, 2);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(a.value["result"].is_null());
  ASSERT_TRUE(a.value["undo"].is_object());
  EXPECT_EQ(clue_two(), "2 - - 1");  // its own head; the mute flag stays
  EXPECT_EQ(text("SELECT group_concat(member_id) FROM foreshadow_registry_clue_members"), "3");
  EXPECT_EQ(text("SELECT group_concat(clue_id) FROM foreshadow_registry_links"), "1");

  ASSERT_TRUE(call("foreshadow_undo", {{"undo", a.value["undo"]}}).ok);
  EXPECT_EQ(clue_two(), "1 9 author 1");
  ASSERT_TRUE(call("foreshadow_redo", {{"undo", a.value["undo"]}}).ok);
  EXPECT_EQ(clue_two(), "2 - - 1");
}

TEST_F(SplitPassage, RefusalsWriteNothing) {
  ASSERT_TRUE(split(1, 3).ok);  // clue 3 leaves; splitting it again is refused below
  // Clue 2's passage loses its chapter row: its draft cannot be told.
  side("UPDATE foreshadow_registry_anchors SET chapter_ref = NULL, chapter_id = 99 WHERE id = 2");
  struct Case {
    const char* name;
    std::int64_t clue, anchor;
    std::string said;
  };
  const Case cases[] = {
      {"the head's own passage", 1, 1, std::string(foreshadow::kRegistryStale)},
      {"a member named as the group", 2, 2, std::string(foreshadow::kRegistryStale)},
      {"a passage split off already", 1, 3, std::string(foreshadow::kRegistryStale)},
      {"a passage of another clue", 1, 4, std::string(foreshadow::kRegistryStale)},
      {"no such clue", 8, 2, std::string(foreshadow::kRegistryStale)},
      {"the member's chapter row is gone", 1, 2, std::string(foreshadow::kClueChanged)},
  };
  for (const auto& c : cases) {
    const auto before = rows();
    auto a = split(c.clue, c.anchor);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.said) << c.name;
    EXPECT_TRUE(foreshadow::diff_registry_rows(before, rows()).empty()) << c.name;
  }
}

}  // namespace
}  // namespace quillstead::commands
