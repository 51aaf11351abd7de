// Where the orb's ball and panel go on a monitor's work area, which monitor
// is nearest to a point, and where a dragged ball lands: geometry alone, in
// physical pixels of the virtual desktop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orb/runtime.h"
#include "platform/orb_window.h"

namespace quillstead::orb::position {

// Layout units (pixels of the page at the monitor's scale).
inline constexpr double kBall = 56;
inline constexpr double kShrunkBall = 44;
inline constexpr double kPanelGap = 12;
inline constexpr double kLineMargin = 8;
inline constexpr double kDockDistance = 24;

// A value to the nearest whole pixel, halves away from zero, kept to 32 bits;
// not a number gives 0.
std::int32_t to_pixel(double value);
// A length in layout units in physical pixels at `scale`.
std::int32_t scaled(double units, double scale);

// The panel of a panel mode, in layout units; {0, 0} for the ball modes.
std::pair<double, double> panel_size(OrbMode mode);

// A line of the screen to keep clear: its top and bottom rows.
using LineBand = std::pair<std::int32_t, std::int32_t>;

struct OrbLayout {
  platform::OrbGeometry geometry;
  // Panel modes: the ball's x, y and the panel's x, y, width, height
  // relative to the window, in layout units.
  std::optional<std::array<double, 6>> offsets;
};

// The window, ball and panel for `mode` at `placement`. `panel_height`
// replaces the mode's panel height; `avoid` counts only beside the ball.
OrbLayout layout_orb(const OrbPlacement& placement, OrbMode mode,
                     std::optional<double> panel_height, std::optional<LineBand> avoid);

// The ball's corner kept inside the work area for its edge.
std::pair<std::int32_t, std::int32_t> ball_corner(const OrbPlacement& placement);

// The monitor's name, or the left and top of its work area joined by a comma.
std::string monitor_key(const platform::Monitor& monitor);

// The monitor whose work area is nearest to the point (the first on a tie);
// none without a monitor that has a work area.
std::optional<std::size_t> nearest_monitor_index(const std::vector<platform::Monitor>& monitors,
                                                 double x, double y);

// A placement on `monitor` with the anchor given, its work area included.
OrbPlacement placement_on(const platform::Monitor& monitor, std::int32_t x, std::int32_t y,
                          OrbEdge edge);

// Where a dragged ball lands: the pointer at `cursor`, grabbed at `offset`
// (layout units) inside the ball, on `monitor`'s placement (work area and
// scale). An ending drag docks near an edge; a moving one stays free.
OrbPlacement drag_placement(const OrbPlacement& monitor, std::pair<double, double> cursor,
                            std::pair<double, double> offset, bool ending);

}  // namespace quillstead::orb::position
