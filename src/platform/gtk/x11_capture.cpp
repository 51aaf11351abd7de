#include "platform/gtk/x11_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/gtk/x11_errors.h"

namespace quillstead::platform::gtk {

namespace {

using Clock = std::chrono::steady_clock;
// An owner that takes longer than this to answer is busy.
constexpr auto kOwnerPatience = std::chrono::seconds(1);

CaptureFailure system_failure(std::string what) {
  return CaptureFailure{CaptureFault::System, std::move(what)};
}

// A display connection of one thread, closed with it. Errors of requests
// about windows that went away are not fatal: they stay on the connection.
struct Display_ {
  Display* dpy = nullptr;
  explicit Display_(const char* name = nullptr) : dpy(open_own_display(name)) {}
  ~Display_() { close_own_display(dpy); }
  Display_(const Display_&) = delete;
  Display_& operator=(const Display_&) = delete;
  explicit operator bool() const { return dpy != nullptr; }
};

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// The whole of a property, at most `limit` bytes (format 8), or the items
// of format 32 as longs.
struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;
  std::vector<unsigned long> items;
};

std::optional<Property> read_property(Display* dpy, Window w, Atom prop, bool remove,
                                      std::size_t limit = 1u << 24) {
  Property out;
  long offset = 0;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long want = static_cast<long>((limit - std::min(limit, out.bytes.size()) + 3) / 4);
    if (XGetWindowProperty(dpy, w, prop, offset, std::max(want, 1L), False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
      return std::nullopt;
    if (type == None) {
      if (data) XFree(data);
      return offset == 0 ? std::nullopt : std::optional<Property>(out);
    }
    out.type = type;
    out.format = format;
    if (format == 32) {
      auto* longs = reinterpret_cast<unsigned long*>(data);
      out.items.insert(out.items.end(), longs, longs + count);
      offset += static_cast<long>(count);
    } else {
      std::size_t unit = static_cast<std::size_t>(format / 8);
      out.bytes.append(reinterpret_cast<char*>(data), count * unit);
      offset += static_cast<long>(count * unit / 4);
    }
    if (data) XFree(data);
    if (after == 0 || out.bytes.size() >= limit || count == 0) break;
  }
  if (out.bytes.size() > limit) out.bytes.resize(limit);
  if (remove) XDeleteProperty(dpy, w, prop);
  return out;
}

std::string window_title(Display* dpy, Window w) {
  if (auto p = read_property(dpy, w, atom(dpy, "_NET_WM_NAME"), false, 4096);
      p && p->format == 8 && !p->bytes.empty())
    return p->bytes;
  // WM_NAME in whatever encoding the program chose.
  XTextProperty name{};
  if (XGetWMName(dpy, w, &name) && name.value) {
    char** list = nullptr;
    int count = 0;
    std::string out;
    if (Xutf8TextPropertyToTextList(dpy, &name, &list, &count) >= Success && list && count > 0)
      out = list[0];
    if (list) XFreeStringList(list);
    XFree(name.value);
    return out;
  }
  return {};
}

// The process behind a window's connection, as the server knows it, else
// as the window says.
std::int64_t window_pid(Display* dpy, Window w) {
  int event_base = 0, error_base = 0;
  if (XResQueryExtension(dpy, &event_base, &error_base)) {
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(dpy, 1, &spec, &count, &values) == Success) {
      std::int64_t pid = 0;
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
      XResClientIdsDestroy(count, values);
      if (pid > 0) return pid;
    }
  }
  if (auto p = read_property(dpy, w, atom(dpy, "_NET_WM_PID"), false);
      p && p->format == 32 && !p->items.empty())
    return static_cast<std::int64_t>(p->items.front());
  return 0;
}

std::string exe_of(std::int64_t pid) {
  if (pid <= 0) return {};
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : path.string();
}

DesktopWindow describe(Display* dpy, Window w) {
  if (w == None) return {};
  DesktopWindow out;
  out.pid = window_pid(dpy, w);
  out.exe_path = exe_of(out.pid);
  out.title = window_title(dpy, w);
  if (out.title.empty()) {
    // A clipboard owner is often a hidden helper of the program's window.
    if (auto leader = read_property(dpy, w, atom(dpy, "WM_CLIENT_LEADER"), false);
        leader && leader->format == 32 && !leader->items.empty() && leader->items[0] != w)
      out.title = window_title(dpy, static_cast<Window>(leader->items[0]));
  }
  return out;
}

// Waits for an event that `match` takes, until `deadline`.
template <class Match>
bool wait_event(Display* dpy, Clock::time_point deadline, XEvent& ev, Match match) {
  for (;;) {
    while (XPending(dpy)) {
      XNextEvent(dpy, &ev);
      if (match(ev)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
  }
}

class X11Reading : public ClipboardReading {
 public:
  static CaptureResult<std::unique_ptr<ClipboardReading>> open() {
    auto r = std::unique_ptr<X11Reading>(new X11Reading());
    if (!r->display_) return std::unexpected(system_failure("无法连接到 X 显示服务"));
    Display* dpy = r->display_.dpy;
    r->window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, r->window_, PropertyChangeMask);
    r->clipboard_ = atom(dpy, "CLIPBOARD");
    r->property_ = atom(dpy, "QUILLSTEAD_CLIPBOARD");
    Window owner = XGetSelectionOwner(dpy, r->clipboard_);
    if (owner == None) return std::unique_ptr<ClipboardReading>(std::move(r));
    r->owner_ = describe(dpy, owner);
    auto targets = r->convert(atom(dpy, "TARGETS"), 1u << 16);
    if (!targets) return std::unexpected(targets.error());
    if (*targets && (*targets)->format == 32) {
      for (unsigned long a : (*targets)->items) {
        if (a == None) continue;
        char* name = XGetAtomName(dpy, static_cast<Atom>(a));
        if (!name) continue;
        r->targets_.emplace_back(name);
        XFree(name);
      }
    }
    return std::unique_ptr<ClipboardReading>(std::move(r));
  }

  ~X11Reading() override {
    if (display_ && window_) XDestroyWindow(display_.dpy, window_);
  }

  const std::vector<std::string>& targets() const override { return targets_; }
  const DesktopWindow& owner() const override { return owner_; }

  CaptureResult<std::optional<std::string>> fetch(const std::string& target,
                                                  std::size_t limit) override {
    if (std::find(targets_.begin(), targets_.end(), target) == targets_.end())
      return std::optional<std::string>();
    auto got = convert(atom(display_.dpy, target.c_str()), limit);
    if (!got) return std::unexpected(got.error());
    if (!*got) return std::optional<std::string>();
    if ((*got)->format == 32) return std::optional<std::string>();
    return std::optional<std::string>(std::move((*got)->bytes));
  }

 private:
  X11Reading() = default;

  // One conversion of the selection into our property, incremental ones
  // included; none when the owner refuses.
  CaptureResult<std::optional<Property>> convert(Atom target, std::size_t limit) {
    Display* dpy = display_.dpy;
    XDeleteProperty(dpy, window_, property_);
    XConvertSelection(dpy, clipboard_, target, property_, window_, CurrentTime);
    XFlush(dpy);
    XEvent ev;
    bool answered = wait_event(dpy, Clock::now() + kOwnerPatience, ev, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_;
    });
    if (!answered) return std::unexpected(CaptureFailure{CaptureFault::Busy, {}});
    if (ev.xselection.property == None) return std::optional<Property>();
    auto p = read_property(dpy, window_, property_, true, limit);
    if (!p) return std::optional<Property>();
    if (p->type != atom(dpy, "INCR")) return std::optional<Property>(std::move(*p));
    // Incremental: each new value of the property is the next piece, the
    // empty one the end.
    XFlush(dpy);
    Property whole;
    for (;;) {
      bool piece = wait_event(dpy, Clock::now() + kOwnerPatience, ev, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
      });
      if (!piece) return std::unexpected(CaptureFailure{CaptureFault::Busy, {}});
      auto part = read_property(dpy, window_, property_, true, limit);
      XFlush(dpy);
      if (!part || part->bytes.empty()) break;
      whole.type = part->type;
      whole.format = part->format;
      whole.bytes += part->bytes;
      // Beyond the limit the rest is not wanted; closing the window ends it.
      if (whole.bytes.size() >= limit) break;
    }
    if (whole.bytes.size() > limit) whole.bytes.resize(limit);
    return std::optional<Property>(std::move(whole));
  }

  Display_ display_;
  Window window_ = 0;
  Atom clipboard_ = None;
  Atom property_ = None;
  DesktopWindow owner_;
  std::vector<std::string> targets_;
};

// Owns the clipboard for what the program wrote and answers requests for
// it, on a thread with a connection of its own; a pipe wakes it.
class ClipboardServer {
 public:
  ClipboardServer() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~ClipboardServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

  Window window() const { return window_; }

  CaptureResult<void> write(std::vector<ClipboardTarget> targets) {
    std::promise<CaptureResult<void>> done;
    auto answer = done.get_future();
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({std::move(targets), std::move(done)});
    }
    wake();
    return answer.get();
  }

 private:
  struct Request {
    std::vector<ClipboardTarget> targets;
    std::promise<CaptureResult<void>> done;
  };

  void wake() {
    char c = 1;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
  }

  void run() {
    Display_ display;
    Display* dpy = display.dpy;
    Window window = 0;
    if (dpy) {
      window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(dpy, window, PropertyChangeMask);
      window_ = window;
    }
    for (;;) {
      std::deque<Request> requests;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        requests.swap(requests_);
      }
      for (auto& r : requests) {
        if (!dpy) {
          r.done.set_value(std::unexpected(system_failure("无法连接到 X 显示服务")));
          continue;
        }
        Atom clipboard = atom(dpy, "CLIPBOARD");
        held_ = std::move(r.targets);
        XSetSelectionOwner(dpy, clipboard, window, CurrentTime);
        XSync(dpy, False);
        if (XGetSelectionOwner(dpy, clipboard) != window) {
          held_.clear();
          r.done.set_value(std::unexpected(system_failure("无法取得剪贴板")));
        } else {
          r.done.set_value({});
        }
      }
      if (dpy) {
        while (XPending(dpy)) {
          XEvent ev;
          XNextEvent(dpy, &ev);
          if (ev.type == SelectionRequest) answer(dpy, ev.xselectionrequest);
          if (ev.type == SelectionClear) held_.clear();
          if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete)
            next_piece(dpy, ev.xproperty.window, ev.xproperty.atom);
          if (ev.type == DestroyNotify)
            std::erase_if(transfers_, [&](const Transfer& t) {
              return t.requestor == ev.xdestroywindow.window;
            });
        }
      }
      pollfd fds[2] = {{wake_[0], POLLIN, 0}, {dpy ? ConnectionNumber(dpy) : -1, POLLIN, 0}};
      poll(fds, 2, 1000);
      char sink[64];
      while (wake_[0] >= 0 && read(wake_[0], sink, sizeof sink) > 0) {
      }
    }
  }

  void answer(Display* dpy, const XSelectionRequestEvent& req) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    Atom property = req.property == None ? req.target : req.property;
    reply.xselection.property = None;
    const Atom targets_atom = atom(dpy, "TARGETS");
    if (!held_.empty() && req.target == targets_atom) {
      std::vector<Atom> list{targets_atom};
      for (auto& [name, _] : held_) list.push_back(atom(dpy, name.c_str()));
      XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      reply.xselection.property = property;
    } else {
      for (auto& [name, bytes] : held_) {
        if (atom(dpy, name.c_str()) != req.target) continue;
        if (bytes.size() <= kPieceBytes) {
          XChangeProperty(dpy, req.requestor, property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
        } else {
          // In pieces: each one when the requestor has taken the one before.
          XSelectInput(dpy, req.requestor, PropertyChangeMask | StructureNotifyMask);
          long size = static_cast<long>(bytes.size());
          XChangeProperty(dpy, req.requestor, property, atom(dpy, "INCR"), 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          transfers_.push_back({req.requestor, property, req.target, bytes, 0});
        }
        reply.xselection.property = property;
        break;
      }
    }
    XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
  }

  // The next piece of an incremental transfer, an empty one after the last.
  void next_piece(Display* dpy, Window requestor, Atom property) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (it == transfers_.end()) return;
    std::size_t n = std::min(kPieceBytes, it->data.size() - it->offset);
    XChangeProperty(dpy, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->offset),
                    static_cast<int>(n));
    it->offset += n;
    if (n == 0) {
      XSelectInput(dpy, requestor, NoEventMask);
      transfers_.erase(it);
    }
    XFlush(dpy);
  }

  // Data beyond this go in pieces of this size.
  static constexpr std::size_t kPieceBytes = 256 * 1024;
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    std::size_t offset;
  };

  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  bool stopping_ = false;
  std::deque<Request> requests_;
  // The server thread's alone.
  std::vector<ClipboardTarget> held_;
  std::vector<Transfer> transfers_;
  std::atomic<Window> window_{0};
  std::thread thread_;
};

// Hears XFixes's news of every new clipboard owner but our own server.
class ClipboardWatcher {
 public:
  // `ours`: whether a window is the program's own clipboard server.
  ClipboardWatcher(std::function<void()> changed, std::function<bool(Window)> ours)
      : changed_(std::move(changed)), ours_(std::move(ours)) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // A change right after this returns is heard.
    auto listening = listening_.get_future();
    thread_ = std::thread([this] { run(); });
    listening.wait();
  }
  ~ClipboardWatcher() {
    stopping_ = true;
    char c = 1;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
    thread_.join();
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

 private:
  void run() {
    Display_ display;
    Display* dpy = display.dpy;
    int event_base = 0, error_base = 0;
    if (!dpy || !XFixesQueryExtension(dpy, &event_base, &error_base)) {
      listening_.set_value();
      return;
    }
    XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), atom(dpy, "CLIPBOARD"),
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(dpy, False);
    listening_.set_value();
    while (!stopping_) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type != event_base + XFixesSelectionNotify) continue;
        auto& note = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
        // The program's own writes are no news to it.
        if (note.owner != None && !ours_(note.owner)) changed_();
      }
      pollfd fds[2] = {{wake_[0], POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
      poll(fds, 2, 1000);
    }
  }

  std::function<void()> changed_;
  std::function<bool(Window)> ours_;
  std::promise<void> listening_;
  std::atomic<bool> stopping_{false};
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// The pixel layout of a TrueColor visual.
struct Channels {
  unsigned long mask[3];
  int shift[3];
  int bits[3];
  explicit Channels(const Visual* v) : mask{v->red_mask, v->green_mask, v->blue_mask} {
    for (int i = 0; i < 3; ++i) {
      unsigned long m = mask[i];
      shift[i] = 0;
      bits[i] = 0;
      if (!m) continue;
      while (!(m & 1)) {
        m >>= 1;
        ++shift[i];
      }
      while (m & 1) {
        m >>= 1;
        ++bits[i];
      }
    }
  }
  unsigned char get(unsigned long pixel, int i) const {
    if (!bits[i]) return 0;
    unsigned long v = (pixel & mask[i]) >> shift[i];
    return static_cast<unsigned char>(bits[i] >= 8 ? v >> (bits[i] - 8)
                                                   : v * 255 / ((1ul << bits[i]) - 1));
  }
  unsigned long put(unsigned char r, unsigned char g, unsigned char b) const {
    unsigned char c[3] = {r, g, b};
    unsigned long out = 0;
    for (int i = 0; i < 3; ++i) {
      if (!bits[i]) continue;
      unsigned long v =
          bits[i] >= 8 ? static_cast<unsigned long>(c[i]) << (bits[i] - 8) : c[i] >> (8 - bits[i]);
      out |= (v << shift[i]) & mask[i];
    }
    return out;
  }
};

// The RGBA picture, every byte of colour halved when `dim`, as a pixmap.
Pixmap to_pixmap(Display* dpy, const Screenshot& shot, bool dim) {
  int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  int depth = DefaultDepth(dpy, screen);
  XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               shot.width, shot.height, 32, 0);
  if (!image) return None;
  image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * shot.height));
  if (!image->data) {
    XDestroyImage(image);
    return None;
  }
  Channels ch(visual);
  const auto* p = reinterpret_cast<const unsigned char*>(shot.rgba.data());
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x, p += 4) {
      int s = dim ? 1 : 0;
      XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                ch.put(static_cast<unsigned char>(p[0] >> s), static_cast<unsigned char>(p[1] >> s),
                       static_cast<unsigned char>(p[2] >> s)));
    }
  }
  Pixmap pm = XCreatePixmap(dpy, DefaultRootWindow(dpy), shot.width, shot.height,
                            static_cast<unsigned>(depth));
  GC gc = XCreateGC(dpy, pm, 0, nullptr);
  XPutImage(dpy, pm, gc, image, 0, 0, 0, 0, shot.width, shot.height);
  XFreeGC(dpy, gc);
  XDestroyImage(image);
  return pm;
}

constexpr char kHint[] = "拖动选取区域  ·  Esc 取消";

// The selector over the frozen screenshot, on the calling thread.
class RegionSelector {
 public:
  RegionSelector(Display* dpy, const Screenshot& shot) : dpy_(dpy), shot_(shot) {}
  ~RegionSelector() {
    if (fontset_) XFreeFontSet(dpy_, fontset_);
    if (gc_) XFreeGC(dpy_, gc_);
    if (window_) XDestroyWindow(dpy_, window_);
    if (dimmed_) XFreePixmap(dpy_, dimmed_);
    if (bright_) XFreePixmap(dpy_, bright_);
    XUngrabPointer(dpy_, CurrentTime);
    XUngrabKeyboard(dpy_, CurrentTime);
    XFlush(dpy_);
  }

  CaptureResult<std::optional<Region>> run() {
    Window root = DefaultRootWindow(dpy_);
    dimmed_ = to_pixmap(dpy_, shot_, true);
    bright_ = to_pixmap(dpy_, shot_, false);
    if (!dimmed_ || !bright_) return std::unexpected(system_failure("无法建立截图画面"));
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | StructureNotifyMask;
    attrs.cursor = XCreateFontCursor(dpy_, 34);  // the crosshair
    window_ = XCreateWindow(dpy_, root, shot_.origin_x, shot_.origin_y, shot_.width, shot_.height,
                            0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask | CWCursor, &attrs);
    if (!window_) return std::unexpected(system_failure("无法建立区域截图窗口"));
    Xutf8SetWMProperties(dpy_, window_, "区域截图", "区域截图", nullptr, 0, nullptr, nullptr,
                         nullptr);
    const std::string_view title = "区域截图";
    XChangeProperty(dpy_, window_, atom(dpy_, "_NET_WM_NAME"), atom(dpy_, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSelectInput(dpy_, root, StructureNotifyMask);
    gc_ = XCreateGC(dpy_, window_, 0, nullptr);
    char** missing = nullptr;
    int missing_count = 0;
    char* fallback = nullptr;
    fontset_ = XCreateFontSet(dpy_, "-*-*-medium-r-normal--16-*-*-*-*-*-*-*,*", &missing,
                              &missing_count, &fallback);
    if (missing) XFreeStringList(missing);
    XMapRaised(dpy_, window_);
    XSync(dpy_, False);
    if (!grab()) return std::unexpected(CaptureFailure{CaptureFault::SelectorUnusable, {}});
    paint();
    for (;;) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      switch (ev.type) {
        case Expose:
          if (ev.xexpose.count == 0) paint();
          break;
        case ButtonPress:
          if (ev.xbutton.button == Button3) return std::optional<Region>();
          if (ev.xbutton.button == Button1) {
            dragging_ = true;
            start_x_ = ev.xbutton.x_root;
            start_y_ = ev.xbutton.y_root;
            has_selection_ = false;
            paint();
          }
          break;
        case MotionNotify:
          if (dragging_) {
            update(ev.xmotion.x_root, ev.xmotion.y_root);
            paint();
          }
          break;
        case ButtonRelease:
          if (dragging_ && ev.xbutton.button == Button1) {
            update(ev.xbutton.x_root, ev.xbutton.y_root);
            dragging_ = false;
            // An empty rectangle leaves the selector open for another try.
            if (has_selection_) return std::optional<Region>(selection_);
            paint();
          }
          break;
        case KeyPress:
          if (XLookupKeysym(&ev.xkey, 0) == XK_Escape) return std::optional<Region>();
          break;
        case ConfigureNotify:
          // The display's size changed under the frozen picture.
          if (ev.xconfigure.window == root && (std::uint32_t(ev.xconfigure.width) != shot_.width ||
                                               std::uint32_t(ev.xconfigure.height) != shot_.height))
            return std::optional<Region>();
          break;
        case UnmapNotify:
        case DestroyNotify:
          if (ev.xany.window == window_) return std::optional<Region>();
          break;
        default:
          break;
      }
    }
  }

 private:
  // The window maps a moment after it is asked to; a few tries cover that.
  bool grab() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      int pointer = XGrabPointer(dpy_, window_, False,
                                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                 GrabModeAsync, GrabModeAsync, window_, None, CurrentTime);
      int keyboard = pointer == GrabSuccess ? XGrabKeyboard(dpy_, window_, False, GrabModeAsync,
                                                            GrabModeAsync, CurrentTime)
                                            : GrabNotViewable;
      if (pointer == GrabSuccess && keyboard == GrabSuccess) return true;
      XUngrabPointer(dpy_, CurrentTime);
      XSync(dpy_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void update(int x_root, int y_root) {
    auto clamp = [](long v, long hi) { return std::clamp(v, 0L, hi); };
    long x0 = clamp(long(start_x_) - shot_.origin_x, shot_.width);
    long y0 = clamp(long(start_y_) - shot_.origin_y, shot_.height);
    long x1 = clamp(long(x_root) - shot_.origin_x, shot_.width);
    long y1 = clamp(long(y_root) - shot_.origin_y, shot_.height);
    has_selection_ = x0 != x1 && y0 != y1;
    if (!has_selection_) return;
    selection_ = Region{static_cast<std::uint32_t>(std::min(x0, x1)),
                        static_cast<std::uint32_t>(std::min(y0, y1)),
                        static_cast<std::uint32_t>(std::labs(x1 - x0)),
                        static_cast<std::uint32_t>(std::labs(y1 - y0))};
  }

  void paint() {
    XCopyArea(dpy_, dimmed_, window_, gc_, 0, 0, shot_.width, shot_.height, 0, 0);
    unsigned long white = WhitePixel(dpy_, DefaultScreen(dpy_));
    unsigned long black = BlackPixel(dpy_, DefaultScreen(dpy_));
    if (has_selection_) {
      const Region& r = selection_;
      XCopyArea(dpy_, bright_, window_, gc_, static_cast<int>(r.x), static_cast<int>(r.y), r.width,
                r.height, static_cast<int>(r.x), static_cast<int>(r.y));
      XSetForeground(dpy_, gc_, white);
      XDrawRectangle(dpy_, window_, gc_, static_cast<int>(r.x) - 1, static_cast<int>(r.y) - 1,
                     r.width + 1, r.height + 1);
    } else {
      int left = 24 - shot_.origin_x, top = 24 - shot_.origin_y;
      XSetForeground(dpy_, gc_, black);
      XFillRectangle(dpy_, window_, gc_, left, top, 306, 42);
      if (fontset_) {
        XRectangle ink{}, logical{};
        int len = static_cast<int>(std::strlen(kHint));
        Xutf8TextExtents(fontset_, kHint, len, &ink, &logical);
        XSetForeground(dpy_, gc_, white);
        Xutf8DrawString(dpy_, window_, fontset_, gc_, left + (306 - logical.width) / 2,
                        top + (42 - logical.height) / 2 - logical.y, kHint, len);
      }
    }
    XFlush(dpy_);
  }

  Display* dpy_;
  const Screenshot& shot_;
  Window window_ = 0;
  GC gc_ = nullptr;
  XFontSet fontset_ = nullptr;
  Pixmap dimmed_ = None;
  Pixmap bright_ = None;
  bool dragging_ = false;
  bool has_selection_ = false;
  int start_x_ = 0, start_y_ = 0;
  Region selection_;
};

class X11Capture : public CaptureServices {
 public:
  DesktopWindow foreground() override {
    Display_ display;
    if (!display) return {};
    Display* dpy = display.dpy;
    auto active =
        read_property(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_ACTIVE_WINDOW"), false);
    if (!active || active->format != 32 || active->items.empty()) return {};
    return describe(dpy, static_cast<Window>(active->items.front()));
  }

  CaptureResult<std::unique_ptr<ClipboardReading>> read_clipboard() override {
    return X11Reading::open();
  }

  CaptureResult<void> write_clipboard(std::vector<ClipboardTarget> targets) override {
    std::shared_ptr<ClipboardServer> server;
    {
      std::lock_guard lock(mutex_);
      if (!server_) server_ = std::make_shared<ClipboardServer>();
      server = server_;
    }
    return server->write(std::move(targets));
  }

  void watch_clipboard(std::function<void()> changed) override {
    // The old watcher stops outside the lock its callback takes.
    std::unique_ptr<ClipboardWatcher> old;
    std::lock_guard watch(watch_mutex_);
    {
      std::lock_guard lock(mutex_);
      old = std::move(watcher_);
    }
    old.reset();
    std::lock_guard lock(mutex_);
    if (changed)
      watcher_ = std::make_unique<ClipboardWatcher>(std::move(changed), [this](Window w) {
        std::lock_guard lock(mutex_);
        return server_ && server_->window() == w;
      });
  }

  CaptureResult<Screenshot> screenshot() override {
    Display_ display;
    if (!display) return std::unexpected(system_failure("无法连接到 X 显示服务"));
    Display* dpy = display.dpy;
    int screen = DefaultScreen(dpy);
    Screenshot shot;
    shot.width = static_cast<std::uint32_t>(DisplayWidth(dpy, screen));
    shot.height = static_cast<std::uint32_t>(DisplayHeight(dpy, screen));
    if (std::uint64_t(shot.width) * shot.height > 100'000'000 || !shot.width || !shot.height)
      return shot;  // the caller refuses the size in its own words
    XImage* image =
        XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, shot.width, shot.height, AllPlanes, ZPixmap);
    if (!image) return std::unexpected(CaptureFailure{CaptureFault::PixelsUnreadable, {}});
    Channels ch(DefaultVisual(dpy, screen));
    shot.rgba.resize(std::size_t(shot.width) * shot.height * 4);
    auto* out = reinterpret_cast<unsigned char*>(shot.rgba.data());
    for (std::uint32_t y = 0; y < shot.height; ++y) {
      for (std::uint32_t x = 0; x < shot.width; ++x, out += 4) {
        unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        out[0] = ch.get(pixel, 0);
        out[1] = ch.get(pixel, 1);
        out[2] = ch.get(pixel, 2);
        out[3] = 0xFF;
      }
    }
    XDestroyImage(image);
    return shot;
  }

  CaptureResult<std::optional<Region>> select_region(const Screenshot& shot) override {
    Display_ display;
    if (!display) return std::unexpected(CaptureFailure{CaptureFault::SelectorUnusable, {}});
    RegionSelector selector(display.dpy, shot);
    return selector.run();
  }

 private:
  std::mutex watch_mutex_;
  std::mutex mutex_;
  std::shared_ptr<ClipboardServer> server_;
  std::unique_ptr<ClipboardWatcher> watcher_;
};

}  // namespace

std::shared_ptr<CaptureServices> make_x11_capture() { return std::make_shared<X11Capture>(); }

}  // namespace quillstead::platform::gtk
