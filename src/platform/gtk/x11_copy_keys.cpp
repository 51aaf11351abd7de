/*
 * Tells a callback when Ctrl and C are held together anywhere on an X11 desktop, and whether Alt,
 * Shift, Super or Meta is down too. The factory opens a separate display connection, selects raw
 * key events on the root window and hands both to a watcher. The watcher's thread keeps the set of
 * held keycodes and runs the callback itself, so the callback must be ready for that thread.
 */
#include "platform/gtk/x11_copy_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "platform/gtk/x11_errors.h"

namespace quillstead::platform::gtk {

namespace {

bool under_wayland() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0);
}

class Watcher : public X11CopyKeys {
 public:
  Watcher(Display* dpy, int opcode, std::function<void(CopyKeys)> changed)
      : dpy_(dpy), opcode_(opcode), changed_(std::move(changed)) {
    auto codes = [&](std::initializer_list<KeySym> syms) {
      std::set<int> out;
      // XKeysymToKeycode gives 0 for a keysym that no key produces; such keysyms are left out.
      for (KeySym s : syms)
        if (KeyCode c = XKeysymToKeycode(dpy_, s)) out.insert(c);
      return out;
    };
    ctrl_ = codes({XK_Control_L, XK_Control_R});
    c_ = codes({XK_c});
    others_ = codes(
        {XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_Shift_R, XK_Super_L, XK_Super_R, XK_Meta_L, XK_Meta_R});
    // Without a pipe the listener polls the X socket alone and notices stopping_ at its 500 ms
    // timeout.
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { listen(); });
  }
  // The join comes before the display and pipe are closed, because the listener uses both.
  // Destroying the watcher from inside the callback would make the thread join itself.
  ~Watcher() override {
    stopping_ = true;
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    thread_.join();
    close_own_display(dpy_);
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

 private:
  bool any(const std::set<int>& keys) const {
    for (int k : keys)
      if (down_.contains(k)) return true;
    return false;
  }

  void listen() {
    CopyKeys last;
    int fd = ConnectionNumber(dpy_);
    while (!stopping_) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      poll(fds, wake_[0] >= 0 ? 2 : 1, 500);
      // Events already in Xlib's queue no longer make the socket readable, so the queue is emptied
      // before the next poll.
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode_) continue;
        if (!XGetEventData(dpy_, &ev.xcookie)) continue;
        auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
        if (ev.xcookie.evtype == XI_RawKeyPress) down_.insert(raw->detail);
        if (ev.xcookie.evtype == XI_RawKeyRelease) down_.erase(raw->detail);
        XFreeEventData(dpy_, &ev.xcookie);
        CopyKeys now{any(ctrl_) && any(c_), any(others_)};
        // Ctrl alone changes neither flag and stays silent; adding C reports true, and releasing C
        // reports false. While both are held, every further raw key event reports again, even with
        // equal flags.
        if (now.ctrl_c != last.ctrl_c || now.other_modifier != last.other_modifier || now.ctrl_c) {
          changed_(now);
          last = now;
        }
      }
    }
  }

  Display* dpy_;
  int opcode_;
  std::function<void(CopyKeys)> changed_;
  std::set<int> ctrl_, c_, others_, down_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<X11CopyKeys> watch_x11_copy_keys(std::function<void(CopyKeys)> changed) {
  if (under_wayland()) return nullptr;
  Display* dpy = open_own_display();
  if (!dpy) return nullptr;
  int opcode = 0, event = 0, error = 0;
  // Passes in the XInput version wanted, 2.0; the server's answer overwrites it.
  int major = 2, minor = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(dpy, &major, &minor) != Success) {
    close_own_display(dpy);
    return nullptr;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
  XFlush(dpy);
  return std::make_unique<Watcher>(dpy, opcode, std::move(changed));
}

}  // namespace quillstead::platform::gtk
