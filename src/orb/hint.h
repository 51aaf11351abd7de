// The hint beside the orb: a short text in a popup left of the orb window
// when there is room for it there, else right of it, level with its top but
// kept inside the monitor's work area. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "orb/runtime.h"
#include "platform/orb_popups.h"

namespace quillstead::orb {

inline constexpr std::size_t kHintMaxChars = 100;

struct HintPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t max_width = 0;
  bool operator==(const HintPlace&) const = default;
};

// Where the hint of an orb window at `window` goes on the monitor of
// `placement` (its work area and scale).
HintPlace hint_place(const platform::ScreenRect& window, const OrbPlacement& placement);

// The first `limit` characters of a UTF-8 text.
std::string first_chars(const std::string& text, std::size_t limit);

// Removes the hint; with a text, shows its first 100 characters beside the
// window `owner`. Shows nothing when the window or its monitor is unknown.
void show_orb_hint(platform::OrbPopups& popups, const std::string& owner,
                   const std::optional<std::string>& text,
                   const std::optional<OrbPlacement>& placement);

}  // namespace quillstead::orb
