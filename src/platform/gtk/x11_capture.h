// The desktop's captures on X11, each on a display connection of its own:
// the active window (_NET_ACTIVE_WINDOW), the clipboard's owner (XRes and
// the process's executable), its targets and changes (XFixes), writing the
// clipboard (a thread that owns the selection and answers for it), the
// screen's pixels (XGetImage) and a region selector that grabs keyboard and
// pointer.
#pragma once

#include <memory>

#include "platform/capture.h"

namespace quillstead::platform::gtk {

// Uses the display named by DISPLAY; a missing display fails each call.
std::shared_ptr<CaptureServices> make_x11_capture();

}  // namespace quillstead::platform::gtk
