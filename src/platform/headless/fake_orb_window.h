// The monitors, pointer and focus of the headless shell, set by the tests,
// and the orb window's geometry as the program last applied it. Windows of
// the shell get native numbers by label; other programs' windows are numbers
// the tests put in front.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/orb_window.h"

namespace quillstead::platform::headless {

class FakeOrbWindow : public OrbWindowServices {
 public:
  FakeOrbWindow();

  std::expected<std::vector<Monitor>, std::string> monitors() override;
  std::expected<std::pair<double, double>, std::string> cursor() override;
  std::expected<void, GeometryFailure> apply_geometry(std::string_view label,
                                                      const OrbGeometry& geometry) override;
  std::expected<void, std::string> show_no_activate(std::string_view label) override;
  std::expected<PixelBox, std::string> outer_box(std::string_view label) override;
  std::expected<PixelBox, std::string> client_box(std::string_view label) override;
  NativeWindow foreground() override;
  std::expected<NativeWindow, std::string> native_window(std::string_view label) override;
  bool is_visible(NativeWindow window) override;
  bool set_foreground(NativeWindow window) override;
  bool focus(std::string_view label) override;
  void watch_activation(std::string_view label,
                        std::function<void(NativeWindow before)> activated) override;

  // ---- the tests' side ---------------------------------------------------
  // One 1920 × 1080 monitor at scale 1 until a test sets others.
  void set_monitors(std::vector<Monitor> monitors);
  void set_cursor(double x, double y);
  // The window goes; it is hidden and has no geometry afterwards.
  void forget(const std::string& label);
  bool shown(const std::string& label) const;
  std::optional<OrbGeometry> geometry(const std::string& label) const;
  // Sets a window's box on the screen (the main window's client area).
  void set_box(const std::string& label, PixelBox box);
  // Another program's window (numbers from 1000 on), shown or not.
  void put_in_front(NativeWindow window, bool visible = true);
  // A geometry step that fails the next time.
  void fail_next_geometry(GeometryFault fault);
  int geometry_calls() const;
  // A click on the window `label`: it comes to the front.
  void click(const std::string& label);

 private:
  NativeWindow number(const std::string& label);

  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::pair<double, double> cursor_{0, 0};
  std::map<std::string, OrbGeometry, std::less<>> geometry_;
  std::map<std::string, PixelBox, std::less<>> boxes_;
  std::set<std::string, std::less<>> shown_;
  std::map<std::string, NativeWindow, std::less<>> numbers_;
  std::set<NativeWindow> hidden_;
  NativeWindow front_ = 0;
  std::optional<GeometryFault> fail_next_;
  int geometry_calls_ = 0;
  std::map<std::string, std::function<void(NativeWindow)>, std::less<>> watches_;
};

}  // namespace quillstead::platform::headless
