#include "platform/gtk/x11_errors.h"

#include <map>
#include <mutex>

// Xlibint.h holds the per-connection error hook; its min and max macros
// would break the standard headers before it.
#include <X11/Xlibint.h>

namespace quillstead::platform::gtk {

namespace {

// Taken inside Xlib's error path with the display locked; never held while
// calling Xlib, so the order of the two locks is always the same.
std::mutex errors_mutex;
std::map<Display*, int>& first_errors() {
  static std::map<Display*, int> errors;
  return errors;
}

Bool keep_error(Display* dpy, XErrorEvent* event, xError*) {
  std::lock_guard lock(errors_mutex);
  auto& errors = first_errors();
  if (auto it = errors.find(dpy); it != errors.end() && !it->second) it->second = event->error_code;
  return False;  // handled here: the process-wide handler is not called
}

}  // namespace

Display* open_own_display(const char* name) {
  XInitThreads();
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return nullptr;
  {
    std::lock_guard lock(errors_mutex);
    first_errors()[dpy] = 0;
  }
  for (int code = 1; code < 256; ++code) XESetWireToError(dpy, code, &keep_error);
  return dpy;
}

void close_own_display(Display* dpy) {
  if (!dpy) return;
  XCloseDisplay(dpy);
  std::lock_guard lock(errors_mutex);
  first_errors().erase(dpy);
}

int take_x_error(Display* dpy) {
  std::lock_guard lock(errors_mutex);
  auto& errors = first_errors();
  auto it = errors.find(dpy);
  if (it == errors.end()) return 0;
  int code = it->second;
  it->second = 0;
  return code;
}

}  // namespace quillstead::platform::gtk
