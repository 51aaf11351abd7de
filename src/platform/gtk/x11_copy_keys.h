// The copy keys of every program on X11, from XInput2's raw key events on a
// display connection and thread of their own. Not under Wayland, where X
// sees only the keys of X programs.
#pragma once

#include <functional>
#include <memory>

#include "platform/resident.h"

namespace quillstead::platform::gtk {

class X11CopyKeys {
 public:
  virtual ~X11CopyKeys() = default;
};

// None when keys cannot be watched here (no XInput2, or Wayland).
std::unique_ptr<X11CopyKeys> watch_x11_copy_keys(std::function<void(CopyKeys)> changed);

}  // namespace quillstead::platform::gtk
