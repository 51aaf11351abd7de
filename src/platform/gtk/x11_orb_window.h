// The orb window's desktop side on X11, on the display GTK opened: monitors
// by RandR (work area from _NET_WORKAREA, scale from Xft.dpi), the pointer,
// the focus by EWMH, and the orb window moved, sized and cut to its shape
// (XShape from a cairo mask; no compositor is needed) in one step.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/orb_window.h"

typedef struct _GtkWidget GtkWidget;

namespace quillstead::platform::gtk {

// What the orb window needs of the shell: a window by label (on the main
// thread) and running work there, waiting for it (at once on that thread).
struct WindowAccess {
  std::function<GtkWidget*(std::string_view label)> find;
  std::function<void(const std::function<void()>& work)> on_main;
};

std::shared_ptr<OrbWindowServices> make_x11_orb_window(WindowAccess access);

// Set on a toplevel that asked to stay above the others. With no window
// manager nothing honours that, so handing the focus to another window
// raises these again after it.
inline constexpr char kKeepAboveKey[] = "quillstead-keep-above";

// The window's shape as the X server gets it: the bands of rectangles of the
// ball's circle and the panel, relative to the window.
std::expected<std::vector<PixelBox>, GeometryFault> orb_shape_boxes(const OrbGeometry& geometry);

}  // namespace quillstead::platform::gtk
