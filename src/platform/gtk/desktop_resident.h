// The tray (AppIndicator, with notices by libnotify), the X11 hot keys, the
// XDG log-in entry and the X11 copy keys of the desktop program.
#pragma once

#include <functional>
#include <memory>

#include "platform/resident.h"

namespace quillstead::platform::gtk {

// `on_main` runs a function on the GTK loop and waits for it (at once when
// called there); `post_main` only queues it.
std::unique_ptr<ResidentServices> make_desktop_resident(
    std::function<void(std::function<void()>)> on_main,
    std::function<void(std::function<void()>)> post_main);

}  // namespace quillstead::platform::gtk
