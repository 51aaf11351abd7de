/*
 * Carries out the orb window's desktop requests through GTK where it suffices and through plain
 * Xlib where exact pixels or other programs' windows are involved. Public calls pass their work to
 * `on_main`, which waits, so the lambdas can fill a local result by reference; where a call can
 * fail, that result starts out as the failure and an early return keeps it. Geometry goes from a
 * cached circle through `shape_rectangles` to one move and one shape request. Activation runs the
 * other way: a filter on the root window sees the active window change and calls the watcher of
 * the window that came to the front.
 */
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
#include <cstdlib>
#include <cstring>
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
  // Reads at most 1024 values of 32 bits; a longer property is cut there. A property of another
  // type yields a count of zero and so an empty result.
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    // Xlib hands out format 32 data as an array of longs, even where a long has 64 bits, so the
    // cast must not be to a 32-bit type.
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

// The scale is the Xft.dpi resource over 96, so 144 gives 1.5. A missing, unreadable or
// non-positive value leaves 1.0.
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
  // `value.addr` points into the database, so this must come after the number is parsed.
  XrmDestroyDatabase(db);
  return scale;
}

// The common part of two rectangles, or `a` itself when they do not overlap, so a monitor outside
// the work area keeps its full bounds. Bounds 0,0,1920,1080 with work 0,30,3840,1080 give
// 0,30,1920,1080.
ScreenRect intersect(ScreenRect a, ScreenRect b) {
  ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return a;
  return r;
}

// The ball's circle filling a square of `bw` × `bh`, drawn by cairo into a
// one-bit mask and read back as bands of rectangles.
std::optional<std::vector<XRectangle>> circle_rectangles(int bw, int bh) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, bw, bh);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  // The unit circle is moved to the middle and stretched by half the size, so it touches all four
  // sides of the mask.
  cairo_translate(cr, bw / 2.0, bh / 2.0);
  cairo_scale(cr, bw / 2.0, bh / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
  cairo_fill(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Cairo may still hold drawing back; the pixels are only good to read after the flush.
  cairo_surface_flush(surface);
  std::vector<XRectangle> out;
  if (drawn) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // A1 keeps 32-bit words; the first pixel is the word's lowest bit on a
    // little-endian machine and its highest on a big-endian one.
    auto set = [&](int x, int y) {
      // Pixel 37 of a row lies in the second word, at byte offset 4, as bit 5 in little-endian
      // order.
      std::uint32_t word;
      std::memcpy(&word, data + y * stride + (x / 32) * 4, 4);
      int bit = x % 32;
      if constexpr (std::endian::native == std::endian::big) bit = 31 - bit;
      return ((word >> bit) & 1u) != 0;
    };
    for (int y = 0; y < bh; ++y) {
      for (int x = 0; x < bw;) {
        while (x < bw && !set(x, y)) ++x;
        const int start = x;
        while (x < bw && set(x, y)) ++x;
        // Reached without a set pixel only at the end of a row, where there is no run to record.
        if (x == start) continue;
        XRectangle r{static_cast<short>(start), static_cast<short>(y),
                     static_cast<unsigned short>(x - start), 1};
        // A row like the one above makes that rectangle one row taller.
        if (!out.empty() && out.back().x == r.x && out.back().width == r.width &&
            out.back().y + out.back().height == r.y) {
          // Runs at x 3, width 5 in rows 4 and 5 become one rectangle at y 4 with height 2, which
          // keeps the list sent to the server short.
          ++out.back().height;
        } else {
          out.push_back(r);
        }
      }
    }
  }
  cairo_surface_destroy(surface);
  // Failed drawing is kept apart from an empty list, so callers can report it as BallShape.
  if (!drawn) return std::nullopt;
  return out;
}

// The window's shape: the ball's circle, a pixel wider on every side, and
// the panel's rectangle; the X server takes their union in one request.
std::expected<std::vector<XRectangle>, GeometryFault> shape_rectangles(
    const OrbGeometry& g, const std::vector<XRectangle>& circle) {
  std::vector<XRectangle> out;
  out.reserve(circle.size() + 1);
  for (auto r : circle) {
    // The circle is made two pixels larger than the ball, so moving it back by one centres it. A
    // ball at 10 with width 48 has a circle of width 50 covering 9 to 58. `r` is a copy, which
    // leaves the cached circle relative to its own corner.
    r.x = static_cast<short>(r.x + g.ball.x - 1);
    r.y = static_cast<short>(r.y + g.ball.y - 1);
    out.push_back(r);
  }
  if (g.panel) {
    // A negative size would wrap when cast to unsigned short, -1 becoming 65535, so such a panel
    // is refused before the cast.
    if (g.panel->width <= 0 || g.panel->height <= 0)
      return std::unexpected(GeometryFault::PanelShape);
    out.push_back(XRectangle{static_cast<short>(g.panel->x), static_cast<short>(g.panel->y),
                             static_cast<unsigned short>(g.panel->width),
                             static_cast<unsigned short>(g.panel->height)});
  }
  return out;
}

}  // namespace

// Goes through the same `shape_rectangles` as `apply_geometry`, but draws the circle anew on each
// call and needs no display.
std::expected<std::vector<PixelBox>, GeometryFault> orb_shape_boxes(const OrbGeometry& g) {
  auto circle = circle_rectangles(g.ball.width + 2, g.ball.height + 2);
  if (!circle) return std::unexpected(GeometryFault::BallShape);
  auto rects = shape_rectangles(g, *circle);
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
    // GDK keeps the raw `this` given to the filter, so the filter must go before the object does.
    // With the default display gone there is nothing left to remove it from.
    GdkDisplay* gd = gdk_display_get_default();
    if (filtering_ && gd)
      gdk_window_remove_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(gd)),
                               &X11OrbWindow::root_filter, this);
  }

  void watch_activation(std::string_view label,
                        std::function<void(NativeWindow before)> activated) override {
    on_main([&] {
      // A second call for the same label replaces its callback.
      watches_.insert_or_assign(std::string(label), std::move(activated));
      Display* d = display();
      // One filter serves all labels. Without an X display the watch is still stored, and a later
      // call tries again to install the filter.
      if (filtering_ || !d) return;
      // The window manager names the active window on the root window; its
      // changes tell which window came to the front from which.
      GdkWindow* root =
          gdk_screen_get_root_window(gdk_display_get_default_screen(gdk_display_get_default()));
      // The new bit is added to the current mask, since setting it alone would turn off the root
      // events GDK already selected.
      gdk_window_set_events(root,
                            GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
      gdk_window_add_filter(root, &X11OrbWindow::root_filter, this);
      auto active =
          long_property(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
      // Starting from the window active now gives the first change a real `before` to report.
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
      // The work area holds x, y, width and height for each desktop in turn, so desktop 2 starts
      // at index 8. If the property is too short for that desktop, `work` stays empty and monitors
      // use their full bounds.
      std::size_t at = (desktop.empty() ? 0 : desktop[0]) * 4;
      if (area.size() >= at + 4) {
        auto v = [&](std::size_t i) { return static_cast<std::int32_t>(area[at + i]); };
        // Sizes become edges: 0, 30, 1920, 1050 turns into left 0, top 30, right 1920, bottom
        // 1080.
        work = ScreenRect{v(0), v(1), v(0) + v(2), v(1) + v(3)};
      }
      // Xft.dpi is one value for the whole display, so all monitors get the same scale.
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
      // When RandR reports no monitor, the whole screen stands in as a single primary one, so a
      // successful result is never empty.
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
      // XQueryPointer returns False when the pointer is on another screen of the display; the
      // error set above then stands.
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
      // Realizing creates the GdkWindow without showing it, so geometry can be applied before the
      // window is first mapped.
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
      // GTK counts in units of the scale factor while the geometry is in device pixels: 120 pixels
      // at factor 2 are 60 units.
      gtk_window_resize(window, w / unit, h / unit);
      gtk_window_move(window, g.window.x / unit, g.window.y / unit);

      // The shape is worked out before the trap opens, so a failure here returns with neither the
      // move nor the shape request below sent.
      const auto* circle = circle_of(g.ball.width + 2, g.ball.height + 2);
      if (!circle) {
        out = std::unexpected(GeometryFailure{GeometryFault::BallShape, {}});
        return;
      }
      auto shape = shape_rectangles(g, *circle);
      if (!shape) {
        out = std::unexpected(GeometryFailure{shape.error(), {}});
        return;
      }
      gdk_x11_display_error_trap_push(gd);
      // Sent in device pixels because the GTK call above rounds: a width of 121 at factor 2
      // becomes 60 units, or 120 pixels.
      XMoveResizeWindow(d, xid, g.window.x, g.window.y, static_cast<unsigned>(w),
                        static_cast<unsigned>(h));
      // ShapeSet replaces the previous shape, so a panel that has closed leaves nothing behind.
      // Unsorted makes no promise about order, as the panel's rectangle follows the circle's rows
      // wherever it lies.
      XShapeCombineRectangles(d, xid, ShapeBounding, 0, 0, shape->data(),
                              static_cast<int>(shape->size()), ShapeSet, Unsorted);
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
      // Must be set before the window is shown, since it takes effect when the window is mapped.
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
      // The window manager's answer comes first; the raw input focus is only asked when that
      // property is missing or zero.
      auto active =
          long_property(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
      if (!active.empty() && active[0] != 0) {
        out = active[0];
        return;
      }
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(d, &focus, &revert);
      // None is 0 and PointerRoot is 1, so the comparison drops both values that name no real
      // window.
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
      // The window may belong to another program and vanish between requests; the trap turns the
      // resulting X error into a plain false.
      gdk_x11_display_error_trap_push(gd);
      XWindowAttributes attributes{};
      bool viewable =
          XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable;
      auto state = long_property(d, window, atom(d, "_NET_WM_STATE"), XA_ATOM);
      bool hidden =
          std::find(state.begin(), state.end(), atom(d, "_NET_WM_STATE_HIDDEN")) != state.end();
      // WM_STATE is both the name and the type of this property.
      auto wm_state = long_property(d, window, atom(d, "WM_STATE"), atom(d, "WM_STATE"));
      bool iconic = !wm_state.empty() && wm_state[0] == IconicState;
      // The pop stands first so that it runs in every case. Behind `viewable`, a false value would
      // skip it and leave the trap pushed.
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
      // A window manager that follows EWMH sets this property on the root window. With one,
      // activation is asked for by message; without one, the window is raised and focused
      // directly.
      if (!long_property(d, root, atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).empty()) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // a pager's request, which window managers honour
        e.xclient.data.l[1] = CurrentTime;
        // The event goes to the root window with the substructure masks because the window manager
        // listens there with them; sent to the window itself it would not arrive.
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      } else {
        XRaiseWindow(d, window);
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        raise_kept_above(d, window);
      }
      // True means the server raised no error. The window manager may still decline the message or
      // act on it later.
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
      // True says that the window was found and asked to come forward, not that it has the focus.
      out = true;
    });
    return out;
  }

 private:
  static std::string no_window(std::string_view label) {
    return "window not found: " + std::string(label);
  }

  void on_main(const std::function<void()>& work) { access_.on_main(work); }

  // Raises the visible toplevels marked with `kKeepAboveKey`, leaving out `except`, the window the
  // caller has just raised. Toplevels without a GdkWindow yet, or with one that is not an X11
  // window, are skipped.
  static void raise_kept_above(Display* d, Window except) {
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next) {
      GtkWidget* w = GTK_WIDGET(it->data);
      GdkWindow* gw = gtk_widget_get_window(w);
      if (!g_object_get_data(G_OBJECT(w), kKeepAboveKey) || !gtk_widget_get_visible(w) || !gw ||
          !GDK_IS_X11_WINDOW(gw) || GDK_WINDOW_XID(gw) == except)
        continue;
      XRaiseWindow(d, GDK_WINDOW_XID(gw));
    }
    // Frees the list alone; the widgets in it belong to GTK.
    g_list_free(tops);
  }

  // Null when GDK runs on another backend such as Wayland, where the Xlib calls would have no
  // connection to use.
  static Display* display() {
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(gd);
  }

  // Reads the frame's rectangle or the inner window's and turns GDK units into device pixels, so a
  // width of 100 at factor 2 becomes 200. Unlike `native_window` it does not realize the widget,
  // so a window not yet realized gives the error.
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
    // The filter only watches; GDK goes on to handle the event itself.
    return GDK_FILTER_CONTINUE;
  }

  void root_event(const XEvent& e) {
    if (e.type != PropertyNotify) return;
    Display* d = e.xproperty.display;
    if (e.xproperty.atom != atom(d, "_NET_ACTIVE_WINDOW")) return;
    auto active = long_property(d, DefaultRootWindow(d), e.xproperty.atom, XA_WINDOW);
    NativeWindow now = active.empty() ? 0 : active[0];
    // Stored before the early return, so the record follows every change. Going from window 5 to 7
    // reports 5; going from 5 to none and then to 7 reports nothing, because `before` is 0 by
    // then.
    NativeWindow before = std::exchange(last_active_, now);
    // The property can be written again with the same window, which is no activation.
    if (now == 0 || now == before) return;
    for (auto& [label, activated] : watches_) {
      GtkWidget* widget = access_.find(label);
      GdkWindow* gw = widget ? gtk_widget_get_window(widget) : nullptr;
      if (gw && GDK_IS_X11_WINDOW(gw) && GDK_WINDOW_XID(gw) == now && before != 0)
        activated(before);
    }
  }

  // The circle of one ball size, made once (main thread).
  const std::vector<XRectangle>* circle_of(int bw, int bh) {
    auto key = std::pair{bw, bh};
    auto it = circles_.find(key);
    if (it == circles_.end()) {
      auto made = circle_rectangles(bw, bh);
      // A failure is not cached, so the next call draws again.
      if (!made) return nullptr;
      it = circles_.emplace(key, std::move(*made)).first;
    }
    // Map entries stay in place when others are added and none is erased here, so the pointer
    // holds as long as the object does.
    return &it->second;
  }

  WindowAccess access_;
  // Keyed by the mask size, which is the ball's width and height plus two each.
  std::map<std::pair<int, int>, std::vector<XRectangle>> circles_;
  // Main thread only.
  std::map<std::string, std::function<void(NativeWindow)>, std::less<>> watches_;
  // Zero stands for no active window.
  NativeWindow last_active_ = 0;
  bool filtering_ = false;
};

}  // namespace

std::shared_ptr<OrbWindowServices> make_x11_orb_window(WindowAccess access) {
  return std::make_shared<X11OrbWindow>(std::move(access));
}

}  // namespace quillstead::platform::gtk
