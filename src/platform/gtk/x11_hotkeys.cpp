/*
 * Maps key names and modifiers to passive grabs, and maps presses that come back to the handlers
 * stored for them. Callers' threads send the grab requests while one worker thread reads the
 * events, both over the same connection, so `mutex_` guards the requests, the event queue and
 * `grabs_` together. Matching handlers are copied under that lock and handed to `deliver_` after
 * it is released. The connection is opened and Num Lock looked up before the worker starts, and
 * the worker is joined before the connection closes.
 */
#include "platform/gtk/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gtk/x11_errors.h"

namespace quillstead::platform::gtk {

namespace {

KeySym key_sym(const std::string& key) {
  static const std::map<std::string, KeySym> named = {
      {"Space", XK_space},    {"Plus", XK_plus},           {"Enter", XK_Return},
      {"Tab", XK_Tab},        {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
      {"Insert", XK_Insert},  {"Home", XK_Home},           {"End", XK_End},
      {"PageUp", XK_Page_Up}, {"PageDown", XK_Page_Down},  {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down}, {"ArrowLeft", XK_Left},      {"ArrowRight", XK_Right},
      {"Escape", XK_Escape}};
  if (auto it = named.find(key); it != named.end()) return it->second;
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    // Letters use the lower-case keysym, since Shift travels in the modifiers: "C" gives XK_a + 2,
    // which is XK_c.
    if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
    return c;  // Latin-1 keysyms are their characters
  }
  // "F5" gives XK_F1 + 4, which is XK_F5. What follows the F must start with a number, because
  // std::stoi throws otherwise.
  if (key.size() >= 2 && key[0] == 'F') return XK_F1 + (std::stoi(key.substr(1)) - 1);
  return NoSymbol;
}

class Grabs : public X11HotKeys {
 public:
  explicit Grabs(std::function<void(std::function<void()>)> deliver)
      : deliver_(std::move(deliver)) {
    dpy_ = open_own_display();
    if (!dpy_) return;
    num_lock_ = lock_mask(XK_Num_Lock);
    // Without a pipe the worker polls the connection alone, and its 500 ms timeout is what lets it
    // notice `stopping_`.
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { listen(); });
  }
  ~Grabs() override {
    if (!dpy_) return;
    stopping_ = true;
    // The byte ends the poll at once, so the join need not wait for the timeout.
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    close_own_display(dpy_);
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

  std::expected<void, std::string> grab(const HotKey& key, std::function<void()> pressed) override {
    if (!dpy_) return std::unexpected(std::string("无法连接到 X 显示服务"));
    std::lock_guard lock(mutex_);
    KeySym sym = key_sym(key.key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (!code) return std::unexpected(std::string("这个键盘上没有这个键"));
    unsigned mods = x_modifiers(key.modifiers);
    if (grabs_.contains({code, mods})) return std::unexpected(std::string("已被本程序占用"));
    // Only grabs make requests that can fail on this connection, and they
    // run one at a time under `mutex_`.
    XSync(dpy_, False);
    // Errors left by earlier requests are dropped here, so the code read after the second sync
    // belongs to these grabs.
    take_x_error(dpy_);
    for (unsigned locks : lock_variants())
      XGrabKey(dpy_, code, mods | locks, DefaultRootWindow(dpy_), False, GrabModeAsync,
               GrabModeAsync);
    XSync(dpy_, False);
    int error = take_x_error(dpy_);
    // The server may refuse one lock variant and accept the others, so all four are released and
    // no partial grab stays behind.
    if (error) {
      for (unsigned locks : lock_variants())
        XUngrabKey(dpy_, code, mods | locks, DefaultRootWindow(dpy_));
      XSync(dpy_, False);
      take_x_error(dpy_);
    }
    if (error == BadAccess) return std::unexpected(std::string("另一个程序占用了这个组合"));
    if (error) return std::unexpected(std::string("X 显示服务拒绝了这个组合"));
    grabs_[{code, mods}] = std::move(pressed);
    return {};
  }

  bool ungrab(const HotKey& key) override {
    if (!dpy_) return false;
    std::lock_guard lock(mutex_);
    KeySym sym = key_sym(key.key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    unsigned mods = x_modifiers(key.modifiers);
    // `grab` never stores key code 0, so an unknown key ends here too, with nothing sent to the
    // server.
    if (!grabs_.erase({code, mods})) return false;
    for (unsigned locks : lock_variants())
      XUngrabKey(dpy_, code, mods | locks, DefaultRootWindow(dpy_));
    XFlush(dpy_);
    return true;
  }

 private:
  unsigned lock_mask(KeySym lock) {
    XModifierKeymap* map = XGetModifierMapping(dpy_);
    if (!map) return Mod2Mask;
    KeyCode code = XKeysymToKeycode(dpy_, lock);
    unsigned mask = 0;
    // The map has eight rows of `max_keypermod` key codes, one row per modifier bit. Num Lock
    // found in row 4 gives 1 << 4, which is Mod2Mask.
    for (int m = 0; m < 8 && code; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[m * map->max_keypermod + k] == code) mask = 1u << m;
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
  }

  std::vector<unsigned> lock_variants() const {
    return {0, LockMask, num_lock_, LockMask | num_lock_};
  }

  static unsigned x_modifiers(std::uint8_t m) {
    unsigned x = 0;
    if (m & HotKey::Ctrl) x |= ControlMask;
    if (m & HotKey::Alt) x |= Mod1Mask;
    if (m & HotKey::Shift) x |= ShiftMask;
    if (m & HotKey::Meta) x |= Mod4Mask;
    return x;
  }

  void listen() {
    int fd = ConnectionNumber(dpy_);
    while (!stopping_) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // A sync in `grab` can move a press from the socket into Xlib's queue, where poll does not
      // see it; the timeout brings the loop back to XPending.
      poll(fds, wake_[0] >= 0 ? 2 : 1, 500);
      std::vector<std::function<void()>> fire;
      {
        std::lock_guard lock(mutex_);
        while (XPending(dpy_)) {
          XEvent ev;
          XNextEvent(dpy_, &ev);
          if (ev.type != KeyPress) continue;
          // The lock bits are masked out, so a press with Caps Lock on finds the entry that `grab`
          // stored without them.
          unsigned mods = ev.xkey.state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
          auto it = grabs_.find({static_cast<KeyCode>(ev.xkey.keycode), mods});
          if (it != grabs_.end()) fire.push_back(it->second);
        }
      }
      // `mutex_` is free by now, so a handler that runs at once may call `grab` or `ungrab`
      // without deadlock.
      for (auto& f : fire) deliver_(f);
    }
  }

  std::function<void(std::function<void()>)> deliver_;
  Display* dpy_ = nullptr;
  unsigned num_lock_ = Mod2Mask;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::pair<KeyCode, unsigned>, std::function<void()>> grabs_;
};

}  // namespace

std::unique_ptr<X11HotKeys> make_x11_hotkeys(std::function<void(std::function<void()>)> deliver) {
  return std::make_unique<Grabs>(std::move(deliver));
}

}  // namespace quillstead::platform::gtk
