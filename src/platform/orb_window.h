// The desktop as the orb window sees it: the monitors with their work areas
// and scale, the pointer, the window in front, and the orb window's own
// geometry (moved, sized and cut to a ball with an optional panel in one
// step). Two implementations: X11 in platform/gtk and the fakes of
// platform/headless. Nothing here names a toolkit type.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen_rect.h"

namespace quillstead::platform {

struct Monitor {
  std::string name;  // empty when the desktop gives none
  ScreenRect bounds;
  ScreenRect work;
  double scale = 1.0;
  bool primary = false;
};

// x, y, width, height in physical pixels.
struct PixelBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The window on the screen; the ball (a circle in its square) and the panel
// relative to the window's corner.
struct OrbGeometry {
  PixelBox window;
  PixelBox ball;
  std::optional<PixelBox> panel;
  friend bool operator==(const OrbGeometry&, const OrbGeometry&) = default;
};

enum class GeometryFault : std::uint8_t {
  NoWindow,    // the window or its native handle is not there; `detail` says why
  Move,        // moving or sizing failed, or the loop dropped the step
  BallShape,   // the ball's shape could not be made
  PanelShape,  // the panel's shape could not be added
  SetShape,    // the shape could not be set on the window
};
struct GeometryFailure {
  GeometryFault fault = GeometryFault::Move;
  std::string detail;
};

// A native window of the desktop; 0 stands for none.
using NativeWindow = std::uint64_t;

class OrbWindowServices {
 public:
  virtual ~OrbWindowServices() = default;

  // In the desktop's order; a failure is the desktop's own text.
  virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
  virtual std::expected<std::pair<double, double>, std::string> cursor() = 0;

  // Moves, sizes and shapes the window `label`; blocks until the desktop has
  // it. From any thread.
  virtual std::expected<void, GeometryFailure> apply_geometry(std::string_view label,
                                                              const OrbGeometry& geometry) = 0;
  // Shows the window without giving it the focus.
  virtual std::expected<void, std::string> show_no_activate(std::string_view label) = 0;
  // The outer rectangle of a window (x, y, width, height).
  virtual std::expected<PixelBox, std::string> outer_box(std::string_view label) = 0;
  // The window's client area on the screen.
  virtual std::expected<PixelBox, std::string> client_box(std::string_view label) = 0;

  // Focus: the window in front, a window by label, and giving one the front.
  virtual NativeWindow foreground() = 0;
  virtual std::expected<NativeWindow, std::string> native_window(std::string_view label) = 0;
  // Shown and not minimised.
  virtual bool is_visible(NativeWindow window) = 0;
  virtual bool set_foreground(NativeWindow window) = 0;
  // Gives the window `label` the keyboard focus.
  virtual bool focus(std::string_view label) = 0;
  // Calls `activated` with the window that was in front whenever the window
  // `label` comes to the front from another one, as a click on it brings it;
  // replaces an earlier watch of that label. On the main thread.
  virtual void watch_activation(std::string_view label,
                                std::function<void(NativeWindow before)> activated) = 0;
};

}  // namespace quillstead::platform
