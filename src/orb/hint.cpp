/*
 * Replaces the orb's hint popup. The old popup is hidden first, then the place is computed from
 * the window's bounds and the placement's work area and scale, and the shortened text is shown
 * there. Coordinates are added up in 64 bits and narrowed only for the result, so extreme
 * positions cannot wrap.
 */
#include "orb/hint.h"

#include <algorithm>
#include <cmath>

namespace quillstead::orb {

namespace {

constexpr std::int32_t kRoomLeft = 218;
constexpr std::int32_t kGapRight = 6;
constexpr std::int32_t kRoomBelow = 60;
constexpr std::int32_t kMaxWidth = 210;

// Logical pixels at the monitor's dots per inch, truncated as whole pixels.
struct Dpi {
  std::int64_t dpi;
  std::int64_t operator()(std::int32_t logical) const { return dpi * logical / 96; }
};

// A scale that gives no finite value of at least 1 falls back to 96, and the upper cap keeps the
// cast in range.
Dpi dpi_of(double scale) {
  double dpi = std::round(96.0 * scale);
  if (!std::isfinite(dpi) || dpi < 1) dpi = 96;
  return Dpi{static_cast<std::int64_t>(std::min(dpi, 96.0 * 64))};
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

HintPlace hint_place(const platform::ScreenRect& window, const OrbPlacement& placement) {
  Dpi px = dpi_of(placement.scale);
  std::int64_t room = px(kRoomLeft);
  std::int64_t x = std::int64_t{window.left} - placement.left > room
                       ? std::int64_t{window.left} - room
                       : std::int64_t{window.right} + px(kGapRight);
  // The top limit comes last, so it wins when the work area is too low for the room below.
  std::int64_t y = std::min<std::int64_t>(window.top, placement.bottom - px(kRoomBelow));
  y = std::max<std::int64_t>(y, placement.top);
  return HintPlace{clamp32(x), clamp32(y), clamp32(px(kMaxWidth))};
}

std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t chars = 0;
  // With limit 2, "aéb" is cut at byte 3, where the third character starts, so a multi-byte
  // character is not split.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that does not continue one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == limit)
      return text.substr(0, i);
  }
  return text;
}

void show_orb_hint(platform::OrbPopups& popups, const std::string& owner,
                   const std::optional<std::string>& text,
                   const std::optional<OrbPlacement>& placement) {
  // Hiding comes before the checks, so a call without text still removes the old hint.
  popups.hide_hint();
  if (!text || !placement) return;
  auto bounds = popups.window_bounds(owner);
  if (!bounds) return;
  HintPlace at = hint_place(*bounds, *placement);
  (void)popups.show_hint(owner, first_chars(*text, kHintMaxChars), at.x, at.y, at.max_width);
}

}  // namespace quillstead::orb
