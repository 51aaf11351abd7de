/*
 * Computes where the orb's window, ball and panel go, in 64-bit arithmetic that is narrowed to 32
 * bits at the end. Layout units are scaled and rounded first, and positions are then built from
 * those whole pixels. A placement carries its work area and scale, so layout_orb and
 * drag_placement need no further monitor data. drag_placement produces the placement, and
 * ball_corner turns its edge and anchor into the actual corner that layout_orb builds on.
 */
#include "orb/position/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillstead::orb::position {

namespace {

using std::int64_t;

std::int32_t clamp32(int64_t v) {
  return static_cast<std::int32_t>(std::clamp<int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max()));
}

// Kept to [lo, hi]; lo when the range is empty.
int64_t keep(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

struct Panel {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// Moves a panel beside the ball off the line band, when it can go above or
// below it inside the work area; the shorter move wins, above on a tie.
void clear_line(Panel& p, LineBand band, double scale, int64_t top, int64_t bottom) {
  if (band.second <= band.first) return;
  // With the band 540 to 564 at scale 1, the zone to clear is 532 to 572. A panel 96 high at y 500
  // overlaps it and could go to 436 or 572; 64 pixels is the shorter move, so it goes up. If
  // neither place fits, the panel stays where it is.
  int64_t margin = scaled(kLineMargin, scale);
  int64_t lo = int64_t{band.first} - margin;
  int64_t hi = int64_t{band.second} + margin;
  if (!(p.y + p.height > lo && p.y < hi)) return;
  int64_t upper = lo - p.height;
  bool upper_ok = lo <= bottom && upper >= top;
  bool lower_ok = hi >= top && hi + p.height <= bottom;
  if (upper_ok && lower_ok) {
    p.y = std::llabs(p.y - upper) <= std::llabs(hi - p.y) ? upper : hi;
  } else if (upper_ok) {
    p.y = upper;
  } else if (lower_ok) {
    p.y = hi;
  }
}

platform::PixelBox box(int64_t x, int64_t y, int64_t w, int64_t h) {
  return {clamp32(x), clamp32(y), clamp32(w), clamp32(h)};
}

}  // namespace

std::int32_t to_pixel(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  // The limits are tested before the cast, because converting a double outside the 32-bit range is
  // undefined.
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::int32_t scaled(double units, double scale) { return to_pixel(units * scale); }

std::pair<double, double> panel_size(OrbMode mode) {
  switch (mode) {
    case OrbMode::Menu:
      return {274, 346};
    case OrbMode::Recent:
    case OrbMode::Batch:
      return {344, 310};
    case OrbMode::Note:
      return {344, 246};
    case OrbMode::Notice:
      return {298, 96};
    case OrbMode::Compact:
    case OrbMode::Hover:
      break;
  }
  return {0, 0};
}

std::pair<std::int32_t, std::int32_t> ball_corner(const OrbPlacement& p) {
  int64_t b = scaled(kBall, p.scale);
  int64_t x = 0;
  // For a docked ball the edge decides x and the stored x is ignored; y is free along the edge but
  // kept inside the work area.
  switch (p.edge) {
    case OrbEdge::Left:
      x = p.left;
      break;
    case OrbEdge::Right:
      x = int64_t{p.right} - b;
      break;
    case OrbEdge::Free:
      x = keep(p.x, p.left, std::max(int64_t{p.right} - b, int64_t{p.left}));
      break;
  }
  int64_t y = keep(p.y, p.top, std::max(int64_t{p.bottom} - b, int64_t{p.top}));
  return {clamp32(x), clamp32(y)};
}

OrbLayout layout_orb(const OrbPlacement& p, OrbMode mode, std::optional<double> panel_height,
                     std::optional<LineBand> avoid) {
  const double scale = p.scale;
  const int64_t b = scaled(kBall, scale);
  auto [corner_x, corner_y] = ball_corner(p);
  const int64_t bx = corner_x, by = corner_y;
  const int64_t left = p.left, top = p.top, right = p.right, bottom = p.bottom;
  OrbLayout out;

  if (!is_panel_mode(mode)) {
    bool shrunk = mode == OrbMode::Compact && p.edge != OrbEdge::Free;
    int64_t v = shrunk ? scaled(kShrunkBall, scale) : b;
    // The window keeps the full ball size even when the ball shrinks; the smaller ball sits
    // against the docked edge and is centred vertically. At scale 1 on the right edge, 44 in 56
    // gives the ball the offset 12, 6.
    int64_t dx = p.edge == OrbEdge::Right ? b - v : 0;
    out.geometry.window = box(bx, by, b, b);
    out.geometry.ball = box(dx, (b - v) / 2, v, v);
    return out;
  }

  const int64_t gap = scaled(kPanelGap, scale);
  auto [w, h] = panel_size(mode);
  if (panel_height) h = *panel_height;
  Panel panel;
  panel.width = std::min<int64_t>(scaled(w, scale), right - left);
  // fmax replaces a height below 1, or one that is not a number, by 1 before scaling.
  panel.height = std::min<int64_t>(scaled(std::fmax(h, 1.0), scale), bottom - top);

  int64_t space_left = bx - gap - left;
  int64_t space_right = right - (bx + b + gap);
  // The roomier side wins, left on a tie. With a work area from 0 to 1920, the ball at x 1000 and
  // a panel 344 wide at scale 1, there are 988 pixels to the left and 852 to the right, so the
  // panel starts at 644.
  if (std::max(space_left, space_right) >= panel.width) {
    panel.x = space_left >= space_right ? bx - gap - panel.width : bx + b + gap;
    panel.y = keep(by + (b - panel.height) / 2, top, bottom - panel.height);
    if (avoid) clear_line(panel, *avoid, scale, top, bottom);
  } else {
    int64_t space_above = by - top - gap;
    int64_t space_below = bottom - (by + b + gap);
    // With neither side wide enough, the panel goes above or below, below on a tie, and its height
    // is cut to the larger space but never under 1. The line band is not considered here.
    panel.height = std::min(panel.height, std::max<int64_t>(std::max(space_above, space_below), 1));
    panel.y = space_above > space_below ? by - gap - panel.height : by + b + gap;
    panel.x = keep(bx + (b - panel.width) / 2, left, right - panel.width);
  }

  // The window is the smallest box around ball and panel, and both are then given relative to its
  // corner. In the example above it runs from 644 to 1056, which puts the ball at x 356 inside it.
  int64_t wl = std::min(bx, panel.x);
  int64_t wt = std::min(by, panel.y);
  int64_t wr = std::max(panel.x + panel.width, bx + b);
  int64_t wb = std::max(by + b, panel.y + panel.height);
  out.geometry.window = box(wl, wt, wr - wl, wb - wt);
  out.geometry.ball = box(bx - wl, by - wt, b, b);
  out.geometry.panel = box(panel.x - wl, panel.y - wt, panel.width, panel.height);
  auto units = [scale](int64_t v) { return static_cast<double>(v) / scale; };
  out.offsets = std::array<double, 6>{units(bx - wl),      units(by - wt),     units(panel.x - wl),
                                      units(panel.y - wt), units(panel.width), units(panel.height)};
  return out;
}

std::string monitor_key(const platform::Monitor& monitor) {
  if (!monitor.name.empty()) return monitor.name;
  return std::to_string(monitor.work.left) + "," + std::to_string(monitor.work.top);
}

std::optional<std::size_t> nearest_monitor_index(const std::vector<platform::Monitor>& monitors,
                                                 double x, double y) {
  const int64_t px = to_pixel(x), py = to_pixel(y);
  auto span = [](int64_t v, int64_t lo, int64_t hi) -> int64_t {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0;
  };
  std::optional<std::size_t> best;
  int64_t best_distance = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& w = monitors[i].work;
    // A monitor without a work area has no distance; it is passed over.
    if (w.right <= w.left || w.bottom <= w.top) continue;
    // Right and bottom are exclusive, so the last pixel inside is one less. For x 1920, an area
    // from 0 to 1920 is 1 away and its neighbour starting at 1920 is 0 away. The two axis
    // distances are added, not combined as a straight line.
    int64_t d = span(px, w.left, int64_t{w.right} - 1) + span(py, w.top, int64_t{w.bottom} - 1);
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

OrbPlacement placement_on(const platform::Monitor& monitor, std::int32_t x, std::int32_t y,
                          OrbEdge edge) {
  return OrbPlacement{monitor_key(monitor),
                      monitor.scale,
                      monitor.work.left,
                      monitor.work.top,
                      monitor.work.right,
                      monitor.work.bottom,
                      x,
                      y,
                      edge};
}

OrbPlacement drag_placement(const OrbPlacement& monitor, std::pair<double, double> cursor,
                            std::pair<double, double> offset, bool ending) {
  const double scale = monitor.scale;
  const int64_t b = scaled(kBall, scale);
  const int64_t dock = scaled(kDockDistance, scale);
  const int64_t x = to_pixel(cursor.first - offset.first * scale);
  const int64_t y = to_pixel(cursor.second - offset.second * scale);
  OrbEdge edge = OrbEdge::Free;
  if (ending) {
    // The test uses the position before it is kept inside, so a ball dragged past the edge docks
    // as well. At scale 1 with the right at 1920, docking starts at x 1840. Right is tested first
    // and wins where both would match.
    if (x + b >= int64_t{monitor.right} - dock) {
      edge = OrbEdge::Right;
    } else if (x <= int64_t{monitor.left} + dock) {
      edge = OrbEdge::Left;
    }
  }
  OrbPlacement out = monitor;
  // The anchor is kept on the work area but not snapped to a docked edge: released at 1850 it
  // stays 1850, and ball_corner moves the ball to 1864.
  out.x =
      clamp32(keep(x, monitor.left, std::max(int64_t{monitor.right} - b, int64_t{monitor.left})));
  out.y =
      clamp32(keep(y, monitor.top, std::max(int64_t{monitor.bottom} - b, int64_t{monitor.top})));
  out.edge = edge;
  return out;
}

}  // namespace quillstead::orb::position
