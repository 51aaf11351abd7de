#include "platform/gtk/x11_orb_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <map>
#include <vector>

namespace quillstead::platform::gtk {

namespace {

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The CARDINAL or WINDOW values of a property; empty when it is missing.
std::vector<unsigned long> long_property(Display* d, Window w, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

double xft_scale(Display* d) {
  const char* resources = XResourceManagerString(d);
  if (!resources) return 1.0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1.0;
  char* type = nullptr;
  XrmValue value{};
  double scale = 1.0;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    double dpi = std::strtod(value.addr, nullptr);
    if (dpi > 0) scale = dpi / 96.0;
  }
  XrmDestroyDatabase(db);
  return scale;
}

ScreenRect intersect(ScreenRect a, ScreenRect b) {
  ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return a;
  return r;
}

std::uint32_t bit_reverse(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// The window's shape: the ball's circle, a pixel wider on every side, and
// the panel, drawn by cairo into a one-bit mask and read back as the bands
// of rectangles the X server takes in one request.
std::expected<std::vector<XRectangle>, GeometryFault> shape_rectangles(int w, int h,
                                                                       const OrbGeometry& g) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected(GeometryFault::BallShape);
  }
  cairo_t* cr = cairo_create(surface);
  const double bw = g.ball.width + 2.0, bh = g.ball.height + 2.0;
  cairo_save(cr);
  cairo_translate(cr, g.ball.x - 1 + bw / 2, g.ball.y - 1 + bh / 2);
  cairo_scale(cr, bw / 2, bh / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
  cairo_restore(cr);
  cairo_fill(cr);
  std::optional<GeometryFault> fault;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) fault = GeometryFault::BallShape;
  if (!fault && g.panel) {
    cairo_rectangle(cr, g.panel->x, g.panel->y, g.panel->width, g.panel->height);
    cairo_fill(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) fault = GeometryFault::PanelShape;
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<XRectangle> out;
  if (!fault) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // A1 keeps 32-bit words; the first pixel is the word's lowest bit on a
    // little-endian machine and its highest on a big-endian one.
    const int words = (w + 31) / 32;
    auto word_at = [&](int i, int y) {
      std::uint32_t word;
      std::memcpy(&word, data + y * stride + i * 4, 4);
      if constexpr (std::endian::native == std::endian::big) word = bit_reverse(word);
      return word;
    };
    std::vector<std::pair<short, short>> spans, previous;
    std::size_t band_start = 0;
    for (int y = 0; y <= h; ++y) {
      spans.clear();
      int start = -1;
      for (int i = 0; y < h && i < words; ++i) {
        std::uint32_t word = word_at(i, y);
        // Whole words of one value go at once.
        if ((word == 0 && start < 0) || (word == ~0u && start >= 0)) continue;
        for (int bit = 0; bit < 32; ++bit) {
          int x = i * 32 + bit;
          if (x >= w) break;
          bool on = (word >> bit) & 1u;
          if (on && start < 0) {
            start = x;
          } else if (!on && start >= 0) {
            spans.emplace_back(static_cast<short>(start), static_cast<short>(x - start));
            start = -1;
          }
        }
      }
      if (start >= 0) {
        spans.emplace_back(static_cast<short>(start), static_cast<short>(w - start));
        start = -1;
      }
      // A row like the one above makes that band one row taller.
      if (y > 0 && spans == previous && y < h) {
        for (std::size_t i = band_start; i < out.size(); ++i) ++out[i].height;
        continue;
      }
      band_start = out.size();
      for (auto [x, width] : spans)
        out.push_back(XRectangle{x, static_cast<short>(y), static_cast<unsigned short>(width), 1});
      previous = spans;
    }
  }
  cairo_surface_destroy(surface);
  if (fault) return std::unexpected(*fault);
  return out;
}

}  // namespace

std::expected<std::vector<PixelBox>, GeometryFault> orb_shape_boxes(const OrbGeometry& g) {
  auto rects = shape_rectangles(std::max(1, g.window.width), std::max(1, g.window.height), g);
  if (!rects) return std::unexpected(rects.error());
  std::vector<PixelBox> out;
  out.reserve(rects->size());
  for (auto& r : *rects) out.push_back({r.x, r.y, r.width, r.height});
  return out;
}

namespace {

class X11OrbWindow : public OrbWindowServices {
 public:
  explicit X11OrbWindow(WindowAccess access) : access_(std::move(access)) {}
  // With the shell, on the main thread.
  ~X11OrbWindow() override {
    GdkDisplay* gd = gdk_display_get_default();
    if (filtering_ && gd)
      gdk_window_remove_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(gd)),
                               &X11OrbWindow::root_filter, this);
  }

  void watch_activation(std::string_view label,
                        std::function<void(NativeWindow before)> activated) override {
    on_main([&] {
      watches_.insert_or_assign(std::string(label), std::move(activated));
      Display* d = display();
      if (filtering_ || !d) return;
      // The window manager names the active window on the root window; its
      // changes tell which window came to the front from which.
      GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(gdk_display_get_default()));
      gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) |
                                               GDK_PROPERTY_CHANGE_MASK));
      gdk_window_add_filter(root, &X11OrbWindow::root_filter, this);
      auto active = long_property(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
      last_active_ = active.empty() ? 0 : active[0];
      filtering_ = true;
    });
  }

  std::expected<std::vector<Monitor>, std::string> monitors() override {
    std::expected<std::vector<Monitor>, std::string> out = std::unexpected("没有 X 显示");
    on_main([&] {
      Display* d = display();
      if (!d) return;
      Window root = DefaultRootWindow(d);
      std::optional<ScreenRect> work;
      auto area = long_property(d, root, atom(d, "_NET_WORKAREA"), XA_CARDINAL);
      auto desktop = long_property(d, root, atom(d, "_NET_CURRENT_DESKTOP"), XA_CARDINAL);
      std::size_t at = (desktop.empty() ? 0 : desktop[0]) * 4;
      if (area.size() >= at + 4) {
        auto v = [&](std::size_t i) { return static_cast<std::int32_t>(area[at + i]); };
        work = ScreenRect{v(0), v(1), v(0) + v(2), v(1) + v(3)};
      }
      const double scale = xft_scale(d);
      std::vector<Monitor> list;
      int count = 0;
      XRRMonitorInfo* info = XRRGetMonitors(d, root, True, &count);
      for (int i = 0; info && i < count; ++i) {
        Monitor m;
        if (info[i].name != 0) {
          if (char* name = XGetAtomName(d, info[i].name)) {
            m.name = name;
            XFree(name);
          }
        }
        m.bounds = {info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
        m.work = work ? intersect(m.bounds, *work) : m.bounds;
        m.scale = scale;
        m.primary = info[i].primary != 0;
        list.push_back(std::move(m));
      }
      if (info) XRRFreeMonitors(info);
      if (list.empty()) {
        Monitor m;
        m.bounds = {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
        m.work = work ? intersect(m.bounds, *work) : m.bounds;
        m.scale = scale;
        m.primary = true;
        list.push_back(std::move(m));
      }
      out = std::move(list);
    });
    return out;
  }

  std::expected<std::pair<double, double>, std::string> cursor() override {
    std::expected<std::pair<double, double>, std::string> out = std::unexpected("无法读取鼠标位置");
    on_main([&] {
      Display* d = display();
      if (!d) return;
      Window root_back = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      if (XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &rx, &ry, &wx, &wy, &mask))
        out = std::pair<double, double>{rx, ry};
    });
    return out;
  }

  std::expected<void, GeometryFailure> apply_geometry(std::string_view label,
                                                      const OrbGeometry& g) override {
    std::expected<void, GeometryFailure> out =
        std::unexpected(GeometryFailure{GeometryFault::Move, {}});
    on_main([&] {
      GtkWidget* widget = access_.find(label);
      if (!widget) {
        out = std::unexpected(GeometryFailure{GeometryFault::NoWindow, no_window(label)});
        return;
      }
      gtk_widget_realize(widget);
      GdkWindow* gw = gtk_widget_get_window(widget);
      if (!gw || !GDK_IS_X11_WINDOW(gw)) {
        out = std::unexpected(GeometryFailure{GeometryFault::NoWindow, no_window(label)});
        return;
      }
      GdkDisplay* gd = gdk_window_get_display(gw);
      Display* d = GDK_DISPLAY_XDISPLAY(gd);
      Window xid = GDK_WINDOW_XID(gw);
      const int w = std::max(1, g.window.width), h = std::max(1, g.window.height);
      const int unit = std::max(1, gdk_window_get_scale_factor(gw));
      // The program alone sizes this window (it has no frame to drag), so GTK
      // must not hold it to its own request; told the same geometry, GTK's
      // own next configure changes nothing.
      GtkWindow* window = GTK_WINDOW(widget);
      if (!gtk_window_get_resizable(window)) gtk_window_set_resizable(window, TRUE);
      gtk_window_resize(window, w / unit, h / unit);
      gtk_window_move(window, g.window.x / unit, g.window.y / unit);

      auto shape = shape_rectangles(w, h, g);
      if (!shape) {
        out = std::unexpected(GeometryFailure{shape.error(), {}});
        return;
      }
      gdk_x11_display_error_trap_push(gd);
      XMoveResizeWindow(d, xid, g.window.x, g.window.y, static_cast<unsigned>(w),
                        static_cast<unsigned>(h));
      XShapeCombineRectangles(d, xid, ShapeBounding, 0, 0, shape->data(),
                              static_cast<int>(shape->size()), ShapeSet, YXBanded);
      // One round trip: the trap waits for the server's answer to both. A
      // window the server refuses fails the move first.
      if (gdk_x11_display_error_trap_pop(gd) != 0) {
        out = std::unexpected(GeometryFailure{GeometryFault::Move, {}});
      } else {
        out = {};
      }
    });
    return out;
  }

  std::expected<void, std::string> show_no_activate(std::string_view label) override {
    std::expected<void, std::string> out = std::unexpected(no_window(label));
    on_main([&] {
      GtkWidget* widget = access_.find(label);
      if (!widget) return;
      gtk_window_set_focus_on_map(GTK_WINDOW(widget), FALSE);
      gtk_widget_show_all(widget);
      out = {};
    });
    return out;
  }

  std::expected<PixelBox, std::string> outer_box(std::string_view label) override {
    return box(label, true);
  }
  std::expected<PixelBox, std::string> client_box(std::string_view label) override {
    return box(label, false);
  }

  NativeWindow foreground() override {
    NativeWindow out = 0;
    on_main([&] {
      Display* d = display();
      if (!d) return;
      auto active = long_property(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
      if (!active.empty() && active[0] != 0) {
        out = active[0];
        return;
      }
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(d, &focus, &revert);
      if (focus > PointerRoot) out = focus;
    });
    return out;
  }

  std::expected<NativeWindow, std::string> native_window(std::string_view label) override {
    std::expected<NativeWindow, std::string> out = std::unexpected(no_window(label));
    on_main([&] {
      GtkWidget* widget = access_.find(label);
      if (!widget) return;
      gtk_widget_realize(widget);
      GdkWindow* gw = gtk_widget_get_window(widget);
      if (gw && GDK_IS_X11_WINDOW(gw)) out = GDK_WINDOW_XID(gw);
    });
    return out;
  }

  bool is_visible(NativeWindow window) override {
    bool out = false;
    on_main([&] {
      Display* d = display();
      if (!d || window == 0) return;
      GdkDisplay* gd = gdk_display_get_default();
      gdk_x11_display_error_trap_push(gd);
      XWindowAttributes attributes{};
      bool viewable = XGetWindowAttributes(d, window, &attributes) != 0 &&
                      attributes.map_state == IsViewable;
      auto state = long_property(d, window, atom(d, "_NET_WM_STATE"), XA_ATOM);
      bool hidden = std::find(state.begin(), state.end(), atom(d, "_NET_WM_STATE_HIDDEN")) !=
                    state.end();
      auto wm_state = long_property(d, window, atom(d, "WM_STATE"), atom(d, "WM_STATE"));
      bool iconic = !wm_state.empty() && wm_state[0] == IconicState;
      out = gdk_x11_display_error_trap_pop(gd) == 0 && viewable && !hidden && !iconic;
    });
    return out;
  }

  bool set_foreground(NativeWindow window) override {
    bool out = false;
    on_main([&] {
      Display* d = display();
      if (!d || window == 0) return;
      GdkDisplay* gd = gdk_display_get_default();
      Window root = DefaultRootWindow(d);
      gdk_x11_display_error_trap_push(gd);
      if (!long_property(d, root, atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).empty()) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // a pager's request, which window managers honour
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      } else {
        XRaiseWindow(d, window);
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
      }
      out = gdk_x11_display_error_trap_pop(gd) == 0;
    });
    return out;
  }

  bool focus(std::string_view label) override {
    bool out = false;
    on_main([&] {
      GtkWidget* widget = access_.find(label);
      if (!widget) return;
      gtk_window_present_with_time(GTK_WINDOW(widget), GDK_CURRENT_TIME);
      out = true;
    });
    return out;
  }

 private:
  static std::string no_window(std::string_view label) {
    return "window not found: " + std::string(label);
  }

  void on_main(const std::function<void()>& work) { access_.on_main(work); }

  static Display* display() {
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(gd);
  }

  std::expected<PixelBox, std::string> box(std::string_view label, bool outer) {
    std::expected<PixelBox, std::string> out = std::unexpected(no_window(label));
    on_main([&] {
      GtkWidget* widget = access_.find(label);
      if (!widget) return;
      GdkWindow* gw = gtk_widget_get_window(widget);
      if (!gw) return;
      const int unit = std::max(1, gdk_window_get_scale_factor(gw));
      GdkRectangle r{};
      if (outer) {
        gdk_window_get_frame_extents(gw, &r);
      } else {
        gdk_window_get_origin(gw, &r.x, &r.y);
        r.width = gdk_window_get_width(gw);
        r.height = gdk_window_get_height(gw);
      }
      out = PixelBox{r.x * unit, r.y * unit, r.width * unit, r.height * unit};
    });
    return out;
  }

  static GdkFilterReturn root_filter(GdkXEvent* native, GdkEvent*, gpointer self) {
    static_cast<X11OrbWindow*>(self)->root_event(*static_cast<XEvent*>(native));
    return GDK_FILTER_CONTINUE;
  }

  void root_event(const XEvent& e) {
    if (e.type != PropertyNotify) return;
    Display* d = e.xproperty.display;
    if (e.xproperty.atom != atom(d, "_NET_ACTIVE_WINDOW")) return;
    auto active = long_property(d, DefaultRootWindow(d), e.xproperty.atom, XA_WINDOW);
    NativeWindow now = active.empty() ? 0 : active[0];
    NativeWindow before = std::exchange(last_active_, now);
    if (now == 0 || now == before) return;
    for (auto& [label, activated] : watches_) {
      GtkWidget* widget = access_.find(label);
      GdkWindow* gw = widget ? gtk_widget_get_window(widget) : nullptr;
      if (gw && GDK_IS_X11_WINDOW(gw) && GDK_WINDOW_XID(gw) == now && before != 0) activated(before);
    }
  }

  WindowAccess access_;
  // Main thread only.
  std::map<std::string, std::function<void(NativeWindow)>, std::less<>> watches_;
  NativeWindow last_active_ = 0;
  bool filtering_ = false;
};

}  // namespace

std::shared_ptr<OrbWindowServices> make_x11_orb_window(WindowAccess access) {
  return std::make_shared<X11OrbWindow>(std::move(access));
}

}  // namespace quillstead::platform::gtk
