// The orb window: its creation on the remembered monitor, showing it without
// the focus, placing it for a layout mode, the monitor nearest to a point,
// and saving where a drag left the ball.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "orb/position/placement.h"
#include "orb/runtime.h"
#include "platform/shell.h"
#include "prefs/prefs.h"

namespace quillstead::orb {

// The orb window's fixed settings: label "orb", page "orb.html", hidden.
platform::WindowEntry orb_window_entry();

// The inspiration module is on and the orb is shown or tray-only.
bool inspiration_active(const prefs::Prefs& prefs);

// The existing orb window, or a new hidden one placed in compact mode on the
// last monitor (else the primary, else the first).
std::expected<void, OrbError> create_orb_window(platform::Shell& shell,
                                                const prefs::InspirationPrefs& prefs);

// Shows the orb without the focus and places it again in the current mode.
std::expected<void, OrbError> show_orb_window(platform::Shell& shell);

// Places the orb window for `mode`: tells the page where the ball and panel
// are ("orb-placement", panel modes only), then moves, sizes and shapes it.
std::expected<void, OrbError> place_orb(platform::Shell& shell, const OrbPlacement& placement,
                                        OrbMode mode, std::optional<double> panel_height,
                                        std::optional<position::LineBand> avoid);

// The monitor nearest to a point as a placement (its anchor left at 0, 0).
std::expected<OrbPlacement, OrbError> nearest_monitor(platform::Shell& shell, double x, double y);

// Records the position of the ball on a monitor and that monitor as the last
// one, under the settings lock; answers the new settings.
std::expected<prefs::Prefs, AppError> save_orb_position(platform::Shell& shell,
                                                        const std::string& monitor,
                                                        const prefs::OrbPosition& position);

// Whether the tray icon exists, and setting its tooltip; the tray's own code
// takes these over.
bool set_tray_tooltip(platform::Shell& shell, const std::string& text);

}  // namespace quillstead::orb
