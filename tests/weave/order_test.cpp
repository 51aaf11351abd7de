/*
 * Tests the order of scenes inside their event, the test for two scenes sharing time, and the
 * upgrade that moves colliding scenes apart. The cases that need a document build it in memory
 * with the event at facts[0] and the scenes behind it, and assertions reach a scene by that index,
 * since sorting gives positions and leaves the array alone. The upgrade edits the document in
 * place and returns how many scenes it moved, or an error; the checks only judge.
 */
#include "weave/order.h"

#include <gtest/gtest.h>

#include "weave/messages.h"
#include "weave/validate.h"
#include "weave_docs.h"

namespace quillstead::weave {
namespace {

using docs_testing::event;
using docs_testing::kDay;
using docs_testing::scene;

constexpr std::int64_t kH = 60;  // minutes in an hour

// An event of one day on t1 holding the given scenes.
Document one_event(std::vector<Fact> scenes, std::int64_t event_end = kDay) {
  Document d;
  // The second line lets a scene sit on another track than its event.
  d.tracks = {{"t1", "", 0, false}, {"t2", "", 1, false}};
  d.facts.push_back(event("e", "t1", 0, event_end));
  for (auto& s : scenes) d.facts.push_back(std::move(s));
  return d;
}

std::vector<std::string> ids_in_order(const Document& d, const std::string& parent) {
  std::vector<std::string> out;
  const SceneGroups groups = group_scenes_by_event(d);
  // The groups hold positions in d.facts, so they are good only until that array changes. at()
  // throws for a parent without scenes, which fails the test instead of giving an empty list.
  for (auto i : groups.at(parent)) out.push_back(d.facts[i].id);
  return out;
}

TEST(SceneOrder, ByStartThenEndThenIdWhateverTheArray) {
  Document d = one_event(
      {scene("b", "e", "t1", 10 * kH, 11 * kH), scene("c", "e", "t1", 10 * kH, 10 * kH + 30),
       scene("a", "e", "t2", 10 * kH, 11 * kH), scene("ab", "e", "t1", 10 * kH, 11 * kH)});
  // All four start at 600. "c" ends at 630 and comes first; the others end at 660, so the id
  // decides: "a", "ab", "b". That "a" lies on t2 makes no difference.
  EXPECT_EQ(ids_in_order(d, "e"), (std::vector<std::string>{"c", "a", "ab", "b"}));
  // A group for a parent nobody has; events themselves are in no group.
  d.facts.push_back(scene("x", "nobody", "t1", 0, 0));
  auto groups = group_scenes_by_event(d);
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups.contains("nobody"));
}

TEST(SceneOrder, NeighboursCollideOnlyWhenTheyShareTime) {
  struct Case {
    std::int64_t sa, ea, sb, eb;  // seconds
    bool collide;
  };
  const Case cases[] = {
      {8 * 3600, 10 * 3600, 10 * 3600, 12 * 3600, false},  // touching
      {8 * 3600, 10 * 3600, 10 * 3600 - 60, 12 * 3600, true},
      {12 * 3600, 12 * 3600, 12 * 3600, 12 * 3600, true},  // two points, one second
      {12 * 3600, 12 * 3600, 12 * 3600 + 1, 12 * 3600 + 1, false},
      {10 * 3600, 10 * 3600, 10 * 3600, 11 * 3600, false},         // a point on a boundary
      {10 * 3600 + 1, 10 * 3600 + 1, 10 * 3600, 11 * 3600, true},  // a point inside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scenes_collide(c.sa, c.ea, c.sb, c.eb), c.collide) << c.sa << " " << c.sb;
    // The swapped pair must get the same answer, so callers need not sort the two scenes first.
    EXPECT_EQ(scenes_collide(c.sb, c.eb, c.sa, c.ea), c.collide) << c.sa << " " << c.sb;
  }
}

TEST(SceneOrder, TheOverlapCheckNamesTheEarlierSceneFirst) {
  Fact p = scene("p2", "e", "t1", 12 * kH, 12 * kH);
  p.title = "后";
  Fact q = scene("p1", "e", "t1", 12 * kH, 12 * kH);
  q.title = "先";
  Document d = one_event({p, q});
  auto checked = check_scene_overlaps(d);
  ASSERT_FALSE(checked);
  // Both scenes are the same point in time, so the id decides: p1 is named first although p2
  // stands first in the array.
  EXPECT_EQ(checked.error(), AppError::story_weave(msg::scene_collision("先", "后")));
  // Start and end move together, so p2 stays a point, now one second after p1.
  d.facts[1].start_second = d.facts[1].end_second = 1;
  EXPECT_TRUE(check_scene_overlaps(d));
}

// The time fields of a fact in one value, so a single comparison also catches a wrong second or
// clock flag.
struct Times {
  std::int64_t start;
  std::uint8_t start_second;
  std::int64_t end;
  std::uint8_t end_second;
  bool start_clock, end_clock;
  friend bool operator==(const Times&, const Times&) = default;
};
Times times_of(const Fact& f) {
  return {f.start, f.start_second, f.end, f.end_second, f.start_clock, f.end_clock};
}

TEST(SceneOrder, UpgradeMovesCollidingScenesAfterEachOther) {
  Document d =
      one_event({scene("A", "e", "t1", 8 * kH, 10 * kH), scene("B", "e", "t1", 9 * kH, 11 * kH)});
  auto moved = upgrade_weave_layout(d);
  ASSERT_TRUE(moved) << moved.error().data();
  EXPECT_EQ(*moved, 1u);
  EXPECT_EQ(times_of(d.facts[1]), (Times{8 * kH, 0, 10 * kH, 0, true, true}));
  // A ends at 10:00, so B starts there and keeps its two hours, ending at 12:00 instead of 11:00.
  EXPECT_EQ(times_of(d.facts[2]), (Times{10 * kH, 0, 12 * kH, 0, true, true}));
  EXPECT_TRUE(check_weave_document(d, false));
  // A tidy document stays as it is.
  Document before = d;
  EXPECT_EQ(upgrade_weave_layout(d), 0u);
  EXPECT_EQ(d, before);
}

TEST(SceneOrder, UpgradeSpreadsTwoPointsOneSecondApart) {
  Document d =
      one_event({scene("q", "e", "t1", 12 * kH, 12 * kH), scene("p", "e", "t1", 12 * kH, 12 * kH)});
  // Equal times fall back to the id: "p" stays although it is second in the array, and "q" at
  // facts[1] is the one moved.
  EXPECT_EQ(upgrade_weave_layout(d), 1u);
  EXPECT_EQ(times_of(d.facts[2]), (Times{12 * kH, 0, 12 * kH, 0, true, true}));
  EXPECT_EQ(times_of(d.facts[1]), (Times{12 * kH, 1, 12 * kH, 1, true, true}));
}

TEST(SceneOrder, UpgradeStepsPastOtherEventsOnTheSceneLine) {
  // A on the event's line stays; B on t2 goes after A, then past X there.
  // Y already overlapped B's old time, so it is no obstacle.
  Document d = one_event(
      {scene("A", "e", "t1", 8 * kH, 10 * kH), scene("B", "e", "t2", 9 * kH, 9 * kH + 30)});
  d.facts.push_back(event("X", "t2", 10 * kH, 10 * kH + 20));
  d.facts.push_back(event("Y", "t2", 9 * kH + 10, 10 * kH + 25));
  auto moved = upgrade_weave_layout(d);
  ASSERT_TRUE(moved) << moved.error().data();
  EXPECT_EQ(*moved, 1u);
  EXPECT_EQ(times_of(d.facts[1]), (Times{8 * kH, 0, 10 * kH, 0, true, true}));
  // After A, B would take 600 to 630, but X fills 600 to 620, so B gets 620 to 650. Y runs to 625
  // and still overlaps that, which is allowed.
  EXPECT_EQ(times_of(d.facts[2]), (Times{10 * kH + 20, 0, 10 * kH + 50, 0, true, true}));
}

TEST(SceneOrder, UpgradeKeepsADayStartOnMidnightUnclocked) {
  // Two whole-day scenes of a three-day event: the second moves to midnight.
  Document d =
      one_event({scene("a", "e", "t1", 0, kDay), scene("b", "e", "t1", 0, kDay)}, 3 * kDay);
  EXPECT_EQ(upgrade_weave_layout(d), 1u);
  // Both new bounds, 1440 and 2880, are whole days, so neither needs a clock.
  EXPECT_EQ(times_of(d.facts[2]), (Times{kDay, 0, 2 * kDay, 0, false, false}));
}

TEST(SceneOrder, UpgradeDropsTheEndClockOnTheCalendarsEnd) {
  const std::int64_t last_day = kAfterLastMinute - kDay;
  Document d;
  d.tracks = {{"t1", "", 0, false}};
  d.facts = {event("e", "t1", last_day, kAfterLastMinute),
             scene("a", "e", "t1", last_day, last_day + 12 * kH),
             scene("b", "e", "t1", last_day, last_day + 12 * kH)};
  // An end on the calendar's end is valid only without a clock; the full check below would refuse
  // the event otherwise.
  d.facts[0].end_clock = false;
  EXPECT_EQ(upgrade_weave_layout(d), 1u);
  // Twelve hours from noon reach exactly the calendar's end: the start needs its clock, the end
  // must lose it.
  EXPECT_EQ(times_of(d.facts[2]), (Times{last_day + 12 * kH, 0, kAfterLastMinute, 0, true, false}));
  EXPECT_TRUE(check_weave_document(d, false));
}

TEST(SceneOrder, UpgradeFailsWithoutRoomOrWithoutTheEvent) {
  {
    Document d = one_event({scene("a", "e", "t1", 0, 40), scene("b", "e", "t1", 10, 50)}, 60);
    // Minute 60 is not midnight, so the event's end needs a clock. Scene b lasts 40 minutes and
    // would run from 40 to 80, past that end.
    d.facts[0].end_clock = true;
    d.facts[0].title = "短";
    auto moved = upgrade_weave_layout(d);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), AppError::story_weave(msg::no_room("短")));
  }
  {
    Document d = one_event({scene("a", "lost", "t1", 0, 40), scene("b", "lost", "t1", 10, 50)});
    auto moved = upgrade_weave_layout(d);
    ASSERT_FALSE(moved);
    // A collision needs the event's bounds to move within, so here the lost parent is an error.
    EXPECT_EQ(moved.error(), AppError::story_weave(std::string(msg::kMissingEvent)));
  }
  {
    // No collision: a missing event is left to the checks.
    Document d = one_event({scene("a", "lost", "t1", 0, 40)});
    EXPECT_EQ(upgrade_weave_layout(d), 0u);
  }
}

}  // namespace
}  // namespace quillstead::weave
