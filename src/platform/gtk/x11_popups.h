// The orb's popups on X11, on GDK's display connection and its main loop:
// override-redirect windows above the rest that take neither focus nor
// pointer (an empty input shape). The spark window uses a 32-bit visual when
// the screen has one; without a compositor it is cut to its lit pixels by a
// bounding shape. Its pixels go through shared memory when the server
// offers it. The hint is drawn once with Pango into the window's background.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/orb_popups.h"

namespace quillstead::platform::gtk {

// A toplevel window of the shell as the popups need it.
struct OwnerWindow {
  unsigned long xid = 0;
  bool visible = false;
  ScreenRect bounds;  // physical pixels, frame included
};
using OwnerLookup = std::function<std::optional<OwnerWindow>(std::string_view label)>;

// On GDK's default display, which must be open; off X11 nothing is shown.
std::unique_ptr<OrbPopups> make_x11_popups(OwnerLookup lookup);

}  // namespace quillstead::platform::gtk
