// The orb window's desktop side on a real X server (Xvfb, no window manager,
// no compositor): the monitor with its work area and scale, the pointer, the
// focus, and a window moved, sized and cut to the ball and its panel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "orb/position/placement.h"
#include "platform/gtk/x11_orb_window.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace quillstead::x11_orb_probe {

using platform::PixelBox;

// The desktop as a second client sees it.
struct Observer {
  Display* d = XOpenDisplay(nullptr);
  ~Observer() {
    if (d) XCloseDisplay(d);
  }
  Window root() const { return DefaultRootWindow(d); }
  // The window's rectangle in root coordinates.
  PixelBox placed(Window w) const {
    XSync(d, False);
    Window child = 0, r = 0;
    int x = 0, y = 0, gx = 0, gy = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, w, &r, &gx, &gy, &width, &height, &border, &depth);
    XTranslateCoordinates(d, w, root(), 0, 0, &x, &y, &child);
    return {x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  }
  // Whether the point (window coordinates) lies in the window's shape.
  bool in_shape(Window w, int x, int y) const {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count && !inside; ++i)
      inside = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
               y < rects[i].y + rects[i].height;
    if (rects) XFree(rects);
    return inside;
  }
};

void pump() {
  while (gtk_events_pending()) gtk_main_iteration();
}

class X11Orb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The desktop's settings before GTK connects: 144 dots per inch and a
    // panel of 40 rows at the bottom.
    Observer o;
    const std::string resources = "Xft.dpi:\t144\n";
    XChangeProperty(o.d, o.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    long area[4] = {0, 0, DisplayWidth(o.d, 0), DisplayHeight(o.d, 0) - 40};
    XChangeProperty(o.d, o.root(), XInternAtom(o.d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(o.d, False);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), 56, 56);
    services_ = platform::gtk::make_x11_orb_window(
        {[this](std::string_view label) { return label == "orb" ? window_ : nullptr; },
         [](const std::function<void()>& work) { work(); }});
  }
  void TearDown() override {
    gtk_widget_destroy(window_);
    pump();
  }
  Window xid() {
    gtk_widget_realize(window_);
    return static_cast<Window>(services_->native_window("orb").value());
  }

  GtkWidget* window_ = nullptr;
  std::shared_ptr<platform::OrbWindowServices> services_;
  Observer observer_;
};

TEST_F(X11Orb, MonitorWorkAreaScaleAndPointer) {
  auto monitors = services_->monitors();
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_EQ(monitors->size(), 1u);
  const auto& m = monitors->front();
  const int w = DisplayWidth(observer_.d, 0), h = DisplayHeight(observer_.d, 0);
  EXPECT_EQ(m.bounds, (platform::ScreenRect{0, 0, w, h}));
  EXPECT_EQ(m.work, (platform::ScreenRect{0, 0, w, h - 40}));
  EXPECT_DOUBLE_EQ(m.scale, 1.5);

  XWarpPointer(observer_.d, 0, observer_.root(), 0, 0, 0, 0, 321, 123);
  XSync(observer_.d, False);
  auto cursor = services_->cursor();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(*cursor, (std::pair<double, double>{321, 123}));
}

TEST_F(X11Orb, ShapedWindowAppearsAtThePlacedBounds) {
  auto monitors = services_->monitors();
  ASSERT_TRUE(monitors);
  auto at = orb::position::placement_on(monitors->front(), 0, 300, orb::OrbEdge::Right);
  Window w = xid();
  ASSERT_TRUE(services_->show_no_activate("orb"));

  // The ball docked at the right edge, at rest: 84 pixels at scale 1.5.
  auto ball = orb::position::layout_orb(at, orb::OrbMode::Compact, std::nullopt, std::nullopt);
  ASSERT_TRUE(services_->apply_geometry("orb", ball.geometry));
  pump();
  EXPECT_EQ(observer_.placed(w), ball.geometry.window);
  EXPECT_EQ(ball.geometry.window.width, 84);
  EXPECT_TRUE(observer_.in_shape(w, 18 + 33, 9 + 33));  // the ball's middle
  EXPECT_FALSE(observer_.in_shape(w, 2, 2));            // outside the circle

  // The menu beside it: the window grows to hold both, cut to their union.
  auto menu = orb::position::layout_orb(at, orb::OrbMode::Menu, std::nullopt, std::nullopt);
  ASSERT_TRUE(services_->apply_geometry("orb", menu.geometry));
  pump();
  EXPECT_EQ(observer_.placed(w), menu.geometry.window);
  const auto& panel = *menu.geometry.panel;
  const auto& b = menu.geometry.ball;
  EXPECT_TRUE(observer_.in_shape(w, panel.x + 5, panel.y + 5));
  EXPECT_TRUE(observer_.in_shape(w, b.x + b.width / 2, b.y + b.height / 2));
  // Between the panel and the ball, above the ball: not part of the window.
  EXPECT_FALSE(observer_.in_shape(w, panel.x + panel.width + 2, b.y - 2));
  // GTK keeps the size it was given after its own layout.
  for (int i = 0; i < 20; ++i) pump();
  EXPECT_EQ(observer_.placed(w), menu.geometry.window);

  XWindowAttributes attributes{};
  XGetWindowAttributes(observer_.d, w, &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(X11Orb, ForegroundVisibilityAndGivingTheFocusBack) {
  Window other = XCreateSimpleWindow(observer_.d, observer_.root(), 10, 10, 50, 50, 0, 0, 0);
  EXPECT_FALSE(services_->is_visible(other));  // not mapped
  XMapWindow(observer_.d, other);
  XSync(observer_.d, False);
  EXPECT_TRUE(services_->is_visible(other));
  EXPECT_TRUE(services_->set_foreground(other));
  EXPECT_EQ(services_->foreground(), other);
  EXPECT_FALSE(services_->is_visible(0xFFFFFF));  // no such window
  XDestroyWindow(observer_.d, other);
  XSync(observer_.d, False);
}

TEST_F(X11Orb, GivingTheFocusBackKeepsAWindowThatStaysAboveOnTop) {
  // No window manager runs here, so nothing but us keeps the orb above the
  // window that gets the focus back.
  Window orb = xid();
  g_object_set_data(G_OBJECT(window_), platform::gtk::kKeepAboveKey, GINT_TO_POINTER(1));
  ASSERT_TRUE(services_->show_no_activate("orb"));
  pump();
  Window other = XCreateSimpleWindow(observer_.d, observer_.root(), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(observer_.d, other);
  XSync(observer_.d, False);
  auto topmost = [&] {
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    XSync(observer_.d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(observer_.d, observer_.root(), &root, &parent, &children, &count);
    Window top = 0;
    for (unsigned i = 0; i < count; ++i)  // bottom to top
      if (children[i] == orb || children[i] == other) top = children[i];
    if (children) XFree(children);
    return top;
  };
  EXPECT_EQ(topmost(), other);
  ASSERT_TRUE(services_->set_foreground(other));
  EXPECT_EQ(topmost(), orb);
  XDestroyWindow(observer_.d, other);
  XSync(observer_.d, False);
}

TEST_F(X11Orb, ComingToTheFrontTellsWhichWindowWasThere) {
  Window w = xid();
  std::vector<platform::NativeWindow> seen;
  services_->watch_activation("orb",
                              [&](platform::NativeWindow before) { seen.push_back(before); });
  // As a window manager names the active window.
  auto activate = [&](unsigned long window) {
    XChangeProperty(observer_.d, observer_.root(),
                    XInternAtom(observer_.d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&window), 1);
    XSync(observer_.d, False);
    for (int i = 0; i < 20; ++i) {
      XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
      pump();
    }
  };
  activate(4242);
  activate(w);
  activate(w);  // no change
  activate(0);
  activate(w);  // from no window: nothing to remember
  EXPECT_EQ(seen, (std::vector<platform::NativeWindow>{4242}));
  XDeleteProperty(observer_.d, observer_.root(),
                  XInternAtom(observer_.d, "_NET_ACTIVE_WINDOW", False));
  XSync(observer_.d, False);
}

}  // namespace quillstead::x11_orb_probe
