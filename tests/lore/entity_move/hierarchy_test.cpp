// One drop in the card tree turned into parent changes, on a working map of
// A > B > C (ids 1 > 2 > 3) and D (4), all persons, with a place (5) and a
// deleted person (6): each row of the table is one drop in one mode and the
// members it must give, in ascending id.
#include "lore/entity_move/hierarchy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillstead::lore {
namespace {

using Kind = HierarchyPlacement::Kind;
using Parent = std::optional<std::int64_t>;

WorkingMap tree() {
  return {{1, {"person", std::nullopt, true}},
          {2, {"person", 1, true}},
          {3, {"person", 2, true}},
          {4, {"person", std::nullopt, true}},
          {5, {"place", std::nullopt, true}},
          {6, {"person", std::nullopt, false}}};
}

// "id:before>after" per member, "-" for none.
std::string describe(const std::vector<Member>& members) {
  auto p = [](Parent x) { return x ? std::to_string(*x) : std::string("-"); };
  std::string out;
  for (const auto& m : members) {
    if (!out.empty()) out += " ";
    out += std::to_string(m.id) + ":" + p(m.before_parent) + ">" + p(m.after_parent);
    EXPECT_EQ(m.before_type, m.after_type);
    EXPECT_FALSE(m.conversion);
  }
  return out;
}

TEST(HierarchyPlan, EachDropGivesItsMembers) {
  struct Case {
    const char* what;
    std::int64_t moved;
    HierarchyPlacement placement;
    bool solo;
    const char* members;
  };
  const Case cases[] = {
      {"B below D takes C along", 2, {Kind::Below, 4}, false, "2:1>4"},
      {"B below D alone leaves C to A", 2, {Kind::Below, 4}, true, "2:1>4 3:2>1"},
      {"remove B with its subtree", 2, {Kind::Remove, 0}, false, "2:1>- 3:2>-"},
      {"remove B alone", 2, {Kind::Remove, 0}, true, "2:1>- 3:2>1"},
      {"A below its own C", 1, {Kind::Below, 3}, false, "1:->3 3:2>-"},
      {"A alone below C", 1, {Kind::Below, 3}, true, "1:->3 2:1>-"},
      {"A above C lifts C", 1, {Kind::Above, 3}, false, "3:2>1"},
      {"A alone above C", 1, {Kind::Above, 3}, true, "1:->2 2:1>- 3:2>1"},
      {"B below A, already there", 2, {Kind::Below, 1}, false, ""},
      {"B alone below A, already there", 2, {Kind::Below, 1}, true, ""},
      {"B above C, already there", 2, {Kind::Above, 3}, false, ""},
      {"remove a whole tree from the top", 1, {Kind::Remove, 0}, false, "2:1>- 3:2>-"},
  };
  for (const auto& c : cases) {
    auto plan = plan_hierarchy_move(tree(), c.moved, c.placement, c.solo);
    ASSERT_TRUE(plan.has_value()) << c.what;
    EXPECT_EQ(describe(*plan), c.members) << c.what;
  }
}

TEST(HierarchyPlan, TargetsOfAnotherTypeTheCardItselfAndDeletedCardsAreRefused) {
  const std::pair<HierarchyPlacement, std::string> cases[] = {
      {{Kind::Above, 2}, "请选择同类的其他设定调整层级"},
      {{Kind::Below, 2}, "请选择同类的其他设定调整层级"},
      {{Kind::Below, 5}, "请选择同类的其他设定调整层级"},
      {{Kind::Below, 6}, "找不到这个设定，它可能已被删除"},
      {{Kind::Above, 99}, "找不到这个设定，它可能已被删除"},
  };
  for (const auto& [placement, text] : cases) {
    auto plan = plan_hierarchy_move(tree(), 2, placement, false);
    ASSERT_FALSE(plan.has_value()) << text;
    EXPECT_EQ(plan.error().text(), text);
  }
}

TEST(HierarchyPlan, AParentThatDoesNotCountLeavesTheCardAtTheTop) {
  auto map = tree();
  map[7] = {"person", 6, true};  // below the deleted card
  map[8] = {"person", 5, true};  // below a place
  // As a target it has no counting parent, so it never lies under the card.
  auto below = plan_hierarchy_move(map, 1, {Kind::Below, 7}, false);
  ASSERT_TRUE(below);
  EXPECT_EQ(describe(*below), "1:->7");
  // Removed, it is listed with its stored parent and cleared.
  auto removed = plan_hierarchy_move(map, 7, {Kind::Remove, 0}, false);
  ASSERT_TRUE(removed);
  EXPECT_EQ(describe(*removed), "7:6>-");
  auto other = plan_hierarchy_move(map, 8, {Kind::Below, 4}, false);
  ASSERT_TRUE(other);
  EXPECT_EQ(describe(*other), "8:5>4");
}

TEST(HierarchyPlan, AStoredLoopEndsEveryWalk) {
  WorkingMap map = {{1, {"person", 3, true}},
                    {2, {"person", 1, true}},
                    {3, {"person", 2, true}},
                    {4, {"person", std::nullopt, true}}};
  auto removed = plan_hierarchy_move(map, 1, {Kind::Remove, 0}, false);
  ASSERT_TRUE(removed);
  EXPECT_EQ(describe(*removed), "1:3>- 2:1>- 3:2>-");
  auto below = plan_hierarchy_move(map, 4, {Kind::Below, 2}, false);
  ASSERT_TRUE(below);
  EXPECT_EQ(describe(*below), "4:->2");
  EXPECT_FALSE(has_moved_ancestor(map, map.at(4), {1}));
  EXPECT_TRUE(has_moved_ancestor(map, map.at(3), {1}));
}

TEST(HierarchyPlan, TheWorkingHierarchyCheck) {
  WorkingMap map = {{1, {"person", std::nullopt, false}},
                    {2, {"person", 1, true}},
                    {3, {"person", 40, true}},
                    {4, {"person", 4, true}},
                    {5, {"person", 6, true}},
                    {6, {"person", 7, true}},
                    {7, {"person", 6, true}},
                    {8, {"place", 2, true}}};
  const std::pair<std::int64_t, bool> cases[] = {
      {2, true},   // a soft-deleted parent of its type
      {3, false},  // a parent id that is not in the table
      {4, false},  // its own parent
      {5, true},   // below a cycle that does not run through it
      {6, false},  // on the cycle
      {8, false},  // a parent of another type
  };
  for (const auto& [id, passes] : cases)
    EXPECT_EQ(check_working_hierarchy(map, {id}).has_value(), passes) << id;
  auto conflict = check_working_hierarchy(map, {2, 3});
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().text(), "相关设定已有新改动，无法撤销这次拖放");
}

}  // namespace
}  // namespace quillstead::lore
