// Changes derived from one setting's statements about one field.
#include "results/changes/group_changes.h"

#include <gtest/gtest.h>

namespace quillstead::ai::results {
namespace {

// Checks how a run of statements about one field, in chapter order, becomes a list of changes.
// Each case goes through derive_group_changes with the values already on the card, and
// changes_text flattens the result to one string, old>new@chapter from old chapter, so a missing,
// extra or misordered change shows up in a single comparison. An old value without a chapter is
// printed as coming from the card.
ChangeGroup age_group(std::vector<GroupEntry> entries) {
  return ChangeGroup{{OwnerKind::Card, 5}, "林默", "person", "年龄", "",
                     std::move(entries),   false,  false};
}

std::string changes_text(const std::vector<DetectedChange>& changes) {
  std::string out;
  for (const auto& c : changes) {
    if (!out.empty()) out += ";";
    out += c.old_value + ">" + c.new_value + "@" + std::to_string(c.chapter_id) + " from " +
           (c.old_chapter_id ? std::to_string(*c.old_chapter_id) : "card") + " [" + c.old_quote +
           "|" + c.new_quote + "]";
  }
  return out;
}

// In the first case 十七岁。 equals the card's 十七岁 once the mark is ignored, so it makes no change,
// yet it lends chapter 3 and its quote to the old side of the later change. In the start value
// case 十八岁 comes first on the card but is tied to chapter 2, so 十六岁 is taken instead.
TEST(DeriveGroupChanges, Table) {
  const std::vector<CardValue> seventeen{{"十七岁", std::nullopt}};
  struct Case {
    const char* what;
    std::vector<GroupEntry> entries;
    std::vector<CardValue> card;
    std::string changes;
  } cases[] = {
      {"punctuation does not count; the card's wording stays the old value",
       {{"十七岁。", 3, "q3"}, {"十八岁", 8, "q8"}},
       seventeen,
       "十七岁>十八岁@8 from 3 [q3|q8]"},
      {"without card values the first statement only sets the start",
       {{"十七岁。", 3, "q3"}, {"十八岁", 8, "q8"}},
       {},
       "十七岁。>十八岁@8 from 3 [q3|q8]"},
      {"a return to a known value is no change",
       {{"十八岁", 8, "q8"}, {"十七岁", 12, "q12"}},
       seventeen,
       "十七岁>十八岁@8 from card [|q8]"},
      {"containment after reduction matches", {{"宗门外门弟子", 4, "q4"}}, {{"外门弟子", 2}}, ""},
      {"the start value is the first without a chapter",
       {{"二十岁", 9, "q9"}},
       {{"十八岁", 2}, {"十六岁", std::nullopt}},
       "十六岁>二十岁@9 from card [|q9]"},
      {"a value of no letters matches only another such value",
       {{"……", 3, "q3"}, {"……", 4, "q4"}},
       seventeen,
       "十七岁>……@3 from card [|q3]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(changes_text(derive_group_changes(age_group(c.entries), c.card)), c.changes)
        << c.what;
}

// The first statement only sets the start because the card is empty, which leaves one change. In
// the positional initializer the old chapter, 2, follows the owner, while the new chapter, 6,
// comes last.
TEST(DeriveGroupChanges, CarriesTheGroupsOwnerFieldAndTarget) {
  ChangeGroup g = age_group({{"师徒", 2, "a"}, {"仇敌", 6, "b"}});
  g.field = "关系";
  g.target = "苏青";
  g.is_link = true;
  const auto changes = derive_group_changes(g, {});
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(
      changes[0],
      (DetectedChange{
          {OwnerKind::Card, 5}, 2, "林默", "person", "关系", "苏青", "师徒", "仇敌", "a", "b", 6}));
}

}  // namespace
}  // namespace quillstead::ai::results
