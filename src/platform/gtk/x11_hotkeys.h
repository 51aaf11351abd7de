// Global hot keys on X11 by passive key grabs on the root window, on a
// display connection of their own with a thread that waits for presses.
// A grab that another client holds comes back as BadAccess, caught by an
// error trap around the grab; each combination is grabbed with every mix of
// Caps Lock and Num Lock so that the lock keys do not hide it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/resident.h"

namespace quillstead::platform::gtk {

class X11HotKeys {
 public:
  virtual ~X11HotKeys() = default;
  // `pressed` runs through `deliver` (the event loop) at each press.
  virtual std::expected<void, std::string> grab(const HotKey& key,
                                                std::function<void()> pressed) = 0;
  virtual bool ungrab(const HotKey& key) = 0;
};

// Uses the display named by DISPLAY; `deliver` hands a handler to the loop.
std::unique_ptr<X11HotKeys> make_x11_hotkeys(std::function<void(std::function<void()>)> deliver);

}  // namespace quillstead::platform::gtk
