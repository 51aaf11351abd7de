/*
 * Checks how a newly proposed plan is joined to the one already agreed. merge_surgery extends the
 * earlier cuts and merged names without repeating or reordering them, and merge_with_previous_plan
 * applies the same growth while keeping the earlier summary line, skeleton and people. Episodes
 * come from the proposal alone. Each expected value spells out the full order, because the order
 * of names and people is part of the result.
 */
#include "screenplay/architect_merge.h"

#include <gtest/gtest.h>

namespace quillstead::screenplay {
namespace architect_merge_test {
namespace {

TEST(ArchitectMerge, SurgeryGrowsByWhatIsNew) {
  const Surgery previous{{"支线甲"}, {{"林照", {"阿照"}}, {"陆衡", {"师父"}}}};
  struct Case {
    const char* what;
    Surgery proposed;
    Surgery expected;
  };
  // In the last case 阿照 already belongs to 林照, so 陈七 gets just 小七; 王五 then loses 小七, which was
  // taken a moment before, and keeps 五哥. A merge left with no names is dropped along with its
  // target, as the third case shows.
  const Case cases[] = {
      {"nothing new", {}, previous},
      {"cut names once, in order",
       {{"支线乙", "支线甲", "支线乙"}, {}},
       {{"支线甲", "支线乙"}, previous.merged}},
      {"a merge repeating merged names or its own target disappears",
       {{}, {{"林照", {"阿照", "林照"}}, {"陈七", {"师父"}}}},
       previous},
      {"new names join the first merge into the same person",
       {{}, {{"陆衡", {"老陆", "师父", "老陆"}}}},
       {{"支线甲"}, {{"林照", {"阿照"}}, {"陆衡", {"师父", "老陆"}}}}},
      {"a new target stands at the end, a name taken once across merges",
       {{}, {{"陈七", {"小七", "阿照"}}, {"王五", {"小七", "五哥"}}}},
       {{"支线甲"},
        {{"林照", {"阿照"}}, {"陆衡", {"师父"}}, {"陈七", {"小七"}}, {"王五", {"五哥"}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_surgery(previous, c.proposed), c.expected) << c.what;
}

TEST(ArchitectMerge, PreviousPlanKeepsItsLineAndPeople) {
  Plan previous;
  previous.logline = "旧简介";
  previous.skeleton = "旧骨架";
  previous.people = {{"林照", {}}, {"陆衡", {}}};
  previous.people[0].biography.texts[0] = "林照";
  previous.surgery = {{"支线甲"}, {}};
  previous.episodes.resize(5);
  // Ordinals and the complete mark are set here so that the empty list and the false below show
  // they are not carried over.
  previous.ordinals = {1, 2, 3, 4, 5};
  previous.complete = true;

  Plan proposed;
  proposed.logline = "新简介";
  proposed.skeleton = "新骨架";
  proposed.people = {{"陈七", {}}, {"林照", {}}};
  // The earlier plan has this text filled, so the proposal must not replace it. The next one is
  // empty there, so the proposed text fills it.
  proposed.people[1].biography.texts[0] = "不该替换";
  proposed.people[1].biography.texts[1] = "弟子";
  proposed.surgery = {{"支线乙"}, {{"林照", {"阿照"}}}};
  proposed.episodes.resize(1);
  proposed.episodes[0].event = "新事件";

  const Plan merged = merge_with_previous_plan(previous, proposed);
  EXPECT_EQ(merged.logline, "旧简介");
  EXPECT_EQ(merged.skeleton, "旧骨架");
  ASSERT_EQ(merged.people.size(), 3u);
  EXPECT_EQ(merged.people[0].name, "林照");
  EXPECT_EQ(merged.people[0].biography.texts[0], "林照");
  EXPECT_EQ(merged.people[0].biography.texts[1], "弟子");
  EXPECT_EQ(merged.people[1].name, "陆衡");
  // A person new to the plan goes after the earlier ones, although the proposal lists 陈七 first.
  EXPECT_EQ(merged.people[2].name, "陈七");
  EXPECT_EQ(merged.surgery, (Surgery{{"支线甲", "支线乙"}, {{"林照", {"阿照"}}}}));
  EXPECT_EQ(merged.episodes, proposed.episodes);
  EXPECT_TRUE(merged.ordinals.empty());
  EXPECT_FALSE(merged.complete);
}

}  // namespace
}  // namespace architect_merge_test
}  // namespace quillstead::screenplay
