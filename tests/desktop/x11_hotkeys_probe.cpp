// The global hot keys on a real X server: a combination another client has
// grabbed is reported as taken, a free one is grabbed, and a key press made
// by XTEST reaches its handler, with Num Lock on too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gtk/x11_copy_keys.h"
#include "platform/gtk/x11_hotkeys.h"
// Xlib's macros (None, Bool) would break GoogleTest's headers before it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillstead::platform::gtk {
namespace {

// Another program on the same display.
struct Client {
  Display* dpy = XOpenDisplay(nullptr);
  ~Client() {
    if (dpy) XCloseDisplay(dpy);
  }
  KeyCode code(KeySym sym) const { return XKeysymToKeycode(dpy, sym); }
  void tap(std::initializer_list<KeySym> keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(dpy, code(k), True, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
      XTestFakeKeyEvent(dpy, code(*it), False, 0);
    XSync(dpy, False);
  }
};

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(X11HotKeys, ATakenCombinationFailsAndAFreeOneHearsItsPresses) {
  Client other;
  ASSERT_NE(other.dpy, nullptr) << "no X display";
  XGrabKey(other.dpy, other.code(XK_k), ControlMask | Mod1Mask, DefaultRootWindow(other.dpy), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other.dpy, False);

  auto keys = make_x11_hotkeys([](std::function<void()> fn) { fn(); });
  auto taken = keys->grab(*parse_hotkey("Ctrl+Alt+K"), [] {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "另一个程序占用了这个组合");

  std::atomic<int> presses{0};
  ASSERT_TRUE(keys->grab(*parse_hotkey("Ctrl+Alt+J"), [&] { ++presses; }));
  // The same combination twice is refused, not grabbed again.
  EXPECT_FALSE(keys->grab(*parse_hotkey("Alt+Ctrl+j"), [] {}));

  other.tap({XK_Control_L, XK_Alt_L, XK_j});
  EXPECT_TRUE(eventually([&] { return presses == 1; }));
  other.tap({XK_Num_Lock});  // Num Lock on
  other.tap({XK_Control_L, XK_Alt_L, XK_j});
  EXPECT_TRUE(eventually([&] { return presses == 2; }));
  other.tap({XK_Num_Lock});
  other.tap({XK_Control_L, XK_j});  // without Alt it is not ours
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(presses, 2);

  // Released: another client can take it now.
  EXPECT_TRUE(keys->ungrab(*parse_hotkey("Ctrl+Alt+J")));
  EXPECT_FALSE(keys->ungrab(*parse_hotkey("Ctrl+Alt+J")));
  other.tap({XK_Control_L, XK_Alt_L, XK_j});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(presses, 2);
  EXPECT_TRUE(keys->grab(*parse_hotkey("Ctrl+Alt+J"), [] {}));
}

int program_handler(Display*, XErrorEvent*) { return 0; }

// The process-wide X error handler belongs to the toolkit's thread, which
// sets it whenever it traps errors; grabs on the shortcut thread must neither
// swap it nor depend on it, or the two threads leave each other's handler
// in place (a handler that forwards to itself hangs the program).
TEST(X11HotKeys, GrabsLeaveTheProcessWideErrorHandlerAlone) {
  Client other;
  ASSERT_NE(other.dpy, nullptr) << "no X display";
  XGrabKey(other.dpy, other.code(XK_l), ControlMask | Mod1Mask, DefaultRootWindow(other.dpy), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other.dpy, False);
  XErrorHandler before = XSetErrorHandler(&program_handler);

  auto keys = make_x11_hotkeys([](std::function<void()> fn) { fn(); });
  std::atomic<bool> done{false};
  std::atomic<int> wrong_answers{0};
  std::thread grabs([&] {
    for (int i = 0; i < 200; ++i) {
      auto taken = keys->grab(*parse_hotkey("Ctrl+Alt+L"), [] {});
      if (taken || taken.error() != "另一个程序占用了这个组合") ++wrong_answers;
    }
    done = true;
  });
  int swapped = 0;
  while (!done)
    if (XSetErrorHandler(&program_handler) != &program_handler) ++swapped;
  grabs.join();
  EXPECT_EQ(swapped, 0);
  EXPECT_EQ(wrong_answers, 0);
  XSetErrorHandler(before);
}

TEST(X11CopyKeys, ReportsCtrlCOfAnyClientAndItsOtherModifiers) {
  Client other;
  ASSERT_NE(other.dpy, nullptr) << "no X display";
  std::mutex mutex;
  std::vector<CopyKeys> seen;
  auto watcher = watch_x11_copy_keys([&](CopyKeys keys) {
    std::lock_guard lock(mutex);
    seen.push_back(keys);
  });
  ASSERT_NE(watcher, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the selection is in place
  auto copies = [&](bool other_modifier) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (auto& k : seen) n += k.ctrl_c && k.other_modifier == other_modifier;
    return n;
  };
  other.tap({XK_Control_L, XK_c});
  EXPECT_TRUE(eventually([&] { return copies(false) >= 1; }));
  other.tap({XK_Control_L, XK_Shift_L, XK_c});
  EXPECT_TRUE(eventually([&] { return copies(true) >= 1; }));
  other.tap({XK_c});  // C alone is no copy
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::lock_guard lock(mutex);
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.back().ctrl_c);
}

}  // namespace
}  // namespace quillstead::platform::gtk
