// Display connections of our own, opened on worker threads beside GDK's.
// Their X errors stay on the connection: each is recorded for
// `take_x_error` and dropped before Xlib's process-wide handler, which
// belongs to GDK and which GDK swaps on its own thread. Swapping it from
// another thread raced with GDK and could leave the handler calling itself.
#pragma once

#include <X11/Xlib.h>

namespace quillstead::platform::gtk {

// The display named by DISPLAY (or `name`), nullptr when there is none.
Display* open_own_display(const char* name = nullptr);
void close_own_display(Display* dpy);

// The first error code seen on `dpy` since the last call, 0 if none.
int take_x_error(Display* dpy);

}  // namespace quillstead::platform::gtk
