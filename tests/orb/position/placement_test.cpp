// The orb's geometry: the scaling rule, the ball and panel for each mode on
// a work area, the line to keep clear, the nearest monitor and the drag.
#include "orb/position/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillstead::orb::position {
namespace placement_cases {

using platform::Monitor;
using platform::PixelBox;

// The work area starts at (0, 0), so `right` and `bottom` are also its width and height.
OrbPlacement on_screen(std::int32_t x, std::int32_t y, OrbEdge edge, double scale = 1.0,
                       std::int32_t right = 1920, std::int32_t bottom = 1080) {
  return OrbPlacement{"screen", scale, 0, 0, right, bottom, x, y, edge};
}

// A tie moves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN becomes 0, and values outside
// the 32-bit range stop at its ends.
TEST(OrbScaling, RoundsHalvesAwayFromZeroAndClamps) {
  struct Case {
    double value;
    std::int32_t pixels;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.49, 2},
      {std::nan(""), 0},
      {1e20, std::numeric_limits<std::int32_t>::max()},
      {-1e20, std::numeric_limits<std::int32_t>::min()},
  };
  for (auto c : cases) EXPECT_EQ(to_pixel(c.value), c.pixels) << c.value;
  // At scale 1 these lengths are 56, 44 and 12, so 1.5 gives 84, 66 and 18.
  EXPECT_EQ(scaled(kBall, 1.5), 84);
  EXPECT_EQ(scaled(kShrunkBall, 1.5), 66);
  EXPECT_EQ(scaled(kPanelGap, 1.5), 18);
}

// The window keeps the full ball's size in both modes, and a docked ball at rest shrinks inside
// it. At scale 1 the leftover 56 - 44 = 12 goes on the side away from the edge, and half of it, 6,
// goes above. A docked window takes its x from the edge and not from the anchor: 1920 - 56 = 1864
// although x is 0.
TEST(OrbBallModes, WindowAndVisibleBallPerEdge) {
  struct Case {
    const char* what;
    OrbPlacement at;
    OrbMode mode;
    PixelBox window;
    PixelBox ball;
  } cases[] = {
      {"docked right at rest: the smaller ball touches the edge",
       on_screen(0, 400, OrbEdge::Right),
       OrbMode::Compact,
       {1864, 400, 56, 56},
       {12, 6, 44, 44}},
      {"docked left at rest",
       on_screen(900, 400, OrbEdge::Left),
       OrbMode::Compact,
       {0, 400, 56, 56},
       {0, 6, 44, 44}},
      {"free at rest keeps the full ball",
       on_screen(700, 400, OrbEdge::Free),
       OrbMode::Compact,
       {700, 400, 56, 56},
       {0, 0, 56, 56}},
      {"hover shows the full ball at an edge",
       on_screen(0, 400, OrbEdge::Right),
       OrbMode::Hover,
       {1864, 400, 56, 56},
       {0, 0, 56, 56}},
      {"a free anchor past a smaller monitor's right end is pulled back",
       on_screen(2500, 2000, OrbEdge::Free, 1.0, 1280, 720),
       OrbMode::Hover,
       {1224, 664, 56, 56},
       {0, 0, 56, 56}},
      {"scale 1.5 docked right",
       on_screen(0, 0, OrbEdge::Right, 1.5),
       OrbMode::Compact,
       {1836, 0, 84, 84},
       {18, 9, 66, 66}},
  };
  for (auto& c : cases) {
    auto layout = layout_orb(c.at, c.mode, std::nullopt, std::nullopt);
    EXPECT_EQ(layout.geometry.window, c.window) << c.what;
    EXPECT_EQ(layout.geometry.ball, c.ball) << c.what;
    // Compact and Hover have no panel, so the offsets that describe one are absent too.
    EXPECT_FALSE(layout.geometry.panel) << c.what;
    EXPECT_FALSE(layout.offsets) << c.what;
  }
}

// The window is the smallest box around ball and panel, and both are given relative to its corner.
// For the menu at the right edge the panel starts at 1864 - 12 - 274 = 1578 and the window is 274
// + 12 + 56 = 342 wide. In the 300 by 400 area the ball has 300 rows above it and 44 below, so the
// panel goes above and shrinks to 300 - 12 = 288.
TEST(OrbPanelModes, PanelBesideAboveOrBelowTheBall) {
  struct Case {
    const char* what;
    OrbPlacement at;
    OrbMode mode;
    // A measured height in layout units; without one the mode's own height is used.
    std::optional<double> height;
    PixelBox window;
    PixelBox ball;
    PixelBox panel;
  } cases[] = {
      // y = 400 + (56 − 346) / 2 = 255.
      {"menu at the right edge goes left, 12 away, centred on the ball",
       on_screen(0, 400, OrbEdge::Right),
       OrbMode::Menu,
       std::nullopt,
       {1578, 255, 342, 346},
       {286, 145, 56, 56},
       {0, 0, 274, 346}},
      {"centred, then kept inside the work area vertically",
       on_screen(0, 0, OrbEdge::Left),
       OrbMode::Note,
       std::nullopt,
       {0, 0, 412, 246},
       {0, 0, 56, 56},
       {68, 0, 344, 246}},
      {"equal space on both sides: left",
       OrbPlacement{"s", 1.0, 0, 0, 1068, 1080, 506, 500, OrbEdge::Free},
       OrbMode::Notice,
       std::nullopt,
       {196, 480, 366, 96},
       {310, 20, 56, 56},
       {0, 0, 298, 96}},
      {"too narrow beside: below when the spaces above and below are equal",
       OrbPlacement{"s", 1.0, 0, 0, 400, 1080, 172, 512, OrbEdge::Free},
       OrbMode::Notice,
       std::nullopt,
       {51, 512, 298, 164},
       {121, 0, 56, 56},
       {0, 68, 298, 96}},
      {"too narrow beside: above when there is more room there, shrunk to it",
       OrbPlacement{"s", 1.0, 0, 0, 300, 400, 0, 300, OrbEdge::Left},
       OrbMode::Menu,
       std::nullopt,
       {0, 0, 274, 356},
       {0, 300, 56, 56},
       {0, 0, 274, 288}},
      {"a measured height replaces the mode's",
       on_screen(0, 400, OrbEdge::Right),
       OrbMode::Notice,
       150.0,
       {1554, 353, 366, 150},
       {310, 47, 56, 56},
       {0, 0, 298, 150}},
      {"a height of 0 gives one pixel",
       on_screen(0, 400, OrbEdge::Right),
       OrbMode::Notice,
       0.0,
       {1554, 400, 366, 56},
       {310, 0, 56, 56},
       {0, 27, 298, 1}},
      {"a negative height gives one pixel",
       on_screen(0, 400, OrbEdge::Right),
       OrbMode::Notice,
       -20.0,
       {1554, 400, 366, 56},
       {310, 0, 56, 56},
       {0, 27, 298, 1}},
  };
  for (auto& c : cases) {
    auto layout = layout_orb(c.at, c.mode, c.height, std::nullopt);
    EXPECT_EQ(layout.geometry.window, c.window) << c.what;
    EXPECT_EQ(layout.geometry.ball, c.ball) << c.what;
    // This must stop the test when it fails, because the next line dereferences the panel.
    ASSERT_TRUE(layout.geometry.panel) << c.what;
    EXPECT_EQ(*layout.geometry.panel, c.panel) << c.what;
  }
}

// Scale 2 tells the two units apart: the offsets stay as they would be at scale 1, while the
// geometry is in screen pixels.
TEST(OrbPanelModes, OffsetsAreLayoutUnitsRelativeToTheWindow) {
  auto layout =
      layout_orb(on_screen(0, 400, OrbEdge::Right, 2.0), OrbMode::Menu, std::nullopt, std::nullopt);
  ASSERT_TRUE(layout.offsets);
  auto o = *layout.offsets;
  EXPECT_DOUBLE_EQ(o[0], 286);  // 274 + 12, whatever the scale
  // The panel lies left of the ball here, so it starts at the window's own left side.
  EXPECT_DOUBLE_EQ(o[2], 0);
  EXPECT_DOUBLE_EQ(o[4], 274);
  EXPECT_DOUBLE_EQ(o[5], 346);
  // In pixels: (274 + 12 + 56) * 2 = 684.
  EXPECT_EQ(layout.geometry.window.width, 684);
}

TEST(OrbPanelModes, PanelBesideTheBallLeavesTheWritersLine) {
  // The notice beside a ball at y 500: rows [480, 576) by default.
  struct Case {
    const char* what;
    std::int32_t ball_y;
    std::optional<LineBand> line;
    std::int32_t panel_top;  // on the screen
  } cases[] = {
      {"no line", 500, std::nullopt, 480},
      {"a line low in the panel: above it, 8 clear", 500, LineBand{560, 580}, 456},
      {"a line high in the panel: below it, 8 clear", 500, LineBand{470, 490}, 498},
      {"a line at the very top: the panel goes below it", 0, LineBand{0, 10}, 18},
      {"a band with its bottom not below its top is ignored", 500, LineBand{560, 560}, 480},
      {"a line apart from the panel changes nothing", 500, LineBand{700, 720}, 480},
  };
  for (auto& c : cases) {
    auto layout = layout_orb(on_screen(0, c.ball_y, OrbEdge::Right), OrbMode::Notice, 96.0, c.line);
    ASSERT_TRUE(layout.geometry.panel);
    // The panel's y is relative to the window, so the window's y is added to get a screen row.
    EXPECT_EQ(layout.geometry.window.y + layout.geometry.panel->y, c.panel_top) << c.what;
  }
  // A panel above or below the ball is never moved by the line.
  OrbPlacement narrow{"s", 1.0, 0, 0, 300, 1080, 0, 500, OrbEdge::Left};
  // The 244 columns right of the ball cannot hold 298 plus the gap. Below there are 524 rows
  // against 500 above, so the panel covers rows 568 to 664 and the line does cross it.
  auto plain = layout_orb(narrow, OrbMode::Notice, 96.0, std::nullopt);
  auto lined = layout_orb(narrow, OrbMode::Notice, 96.0, LineBand{560, 600});
  EXPECT_EQ(plain.geometry, lined.geometry);
}

Monitor monitor(std::string name, platform::ScreenRect work, double scale = 1.0) {
  Monitor m;
  m.name = std::move(name);
  m.bounds = work;
  m.work = work;
  m.scale = scale;
  return m;
}

// A monitor without a name is known by the left and top of its area. The nearest one is found by
// the distance to the last or first column that belongs to it, after the pointer is rounded to a
// pixel.
TEST(OrbMonitors, KeyAndNearestWorkArea) {
  EXPECT_EQ(monitor_key(monitor("HDMI-1", {0, 0, 10, 10})), "HDMI-1");
  EXPECT_EQ(monitor_key(monitor("", {-1920, 24, 0, 1080})), "-1920,24");

  // A's last column is 1919, B's first 2020.
  std::vector<Monitor> two = {monitor("A", {0, 0, 1920, 1080}),
                              monitor("B", {2020, 0, 3940, 1080})};
  struct Case {
    double x, y;
    std::size_t index;
  } cases[] = {
      {100, 100, 0},    {3000, 500, 1}, {1970, 500, 1},  // 51 from A, 50 from B
      {1969.5, 500, 1},                                  // rounds to 1970
      {1968.5, 500, 0},                                  // rounds to 1969: 50 and 51
      {1970, -300, 1},                                   // the rows add the same to both
  };
  for (auto c : cases) EXPECT_EQ(nearest_monitor_index(two, c.x, c.y), c.index) << c.x;
  // Equal distance: the first listed wins.
  std::vector<Monitor> tied = {monitor("A", {0, 0, 100, 100}), monitor("B", {201, 0, 300, 100})};
  // Column 150 is 51 from A's last column, 99, and 51 from B's first, 201.
  EXPECT_EQ(nearest_monitor_index(tied, 150, 50), 0u);
  EXPECT_EQ(nearest_monitor_index({}, 0, 0), std::nullopt);
  // An area without width cannot be chosen, so a list with nothing else answers like an empty one.
  EXPECT_EQ(nearest_monitor_index({monitor("empty", {0, 0, 0, 100})}, 0, 0), std::nullopt);
}

TEST(OrbDrag, FollowsThePointerDocksAndClamps) {
  struct Case {
    const char* what;
    double scale;
    std::pair<double, double> cursor;
    // Where the pointer holds the ball, in layout units, so scale 2 turns 10 into 20 pixels.
    std::pair<double, double> offset;
    // The edge is decided when the drag ends; until then the ball stays Free even beside an edge.
    bool ending;
    std::int32_t x, y;
    OrbEdge edge;
  } cases[] = {
      {"a move puts the corner at the pointer minus the offset",
       1.0,
       {500, 300},
       {12.5, 20},
       false,
       488,
       280,
       OrbEdge::Free},
      {"a move near an edge stays free", 1.0, {1915, 300}, {0, 0}, false, 1864, 300, OrbEdge::Free},
      {"ends with the right side within 24 of the right end",
       1.0,
       {1840, 300},
       {0, 0},
       true,
       1840,
       300,
       OrbEdge::Right},
      {"ends 24 from the left end", 1.0, {24, 300}, {0, 0}, true, 24, 300, OrbEdge::Left},
      {"ends 25 from the left end", 1.0, {25, 300}, {0, 0}, true, 25, 300, OrbEdge::Free},
      {"dragged past the work area: clamped",
       1.0,
       {-400, 5000},
       {0, 0},
       false,
       0,
       1024,
       OrbEdge::Free},
      {"scale 2: docking 48 and a 112 ball", 2.0, {1760, 0}, {0, 0}, true, 1760, 0, OrbEdge::Right},
      {"scale 2: 49 from the right end stays free",
       2.0,
       {1759, 0},
       {0, 0},
       true,
       1759,
       0,
       OrbEdge::Free},
      {"scale 2: the offset counts twice",
       2.0,
       {600, 600},
       {10, 10},
       false,
       580,
       580,
       OrbEdge::Free},
  };
  for (auto& c : cases) {
    auto at = drag_placement(on_screen(0, 0, OrbEdge::Free, c.scale), c.cursor, c.offset, c.ending);
    // Docking sets the edge but leaves x where the ball was dropped, as with 24 and 1840.
    EXPECT_EQ(at.x, c.x) << c.what;
    EXPECT_EQ(at.y, c.y) << c.what;
    EXPECT_EQ(at.edge, c.edge) << c.what;
    EXPECT_EQ(at.monitor, "screen") << c.what;
  }
}

}  // namespace placement_cases
}  // namespace quillstead::orb::position
