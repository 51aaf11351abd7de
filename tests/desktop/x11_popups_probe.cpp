// The orb's spark window and hint on a real X server (Xvfb, no compositor):
// what another client reads back from the screen where they stand.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "orb/hint.h"
#include "orb/spark.h"
#include "platform/gtk/x11_popups.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace quillstead::x11_popups_probe {

using platform::ScreenRect;

// The screen as another client sees it.
class Screen {
 public:
  Screen() : d_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() { return d_; }
  // 0xRRGGBB at (x, y) of the root window.
  std::uint32_t pixel(int x, int y) {
    XSync(d_, False);
    XImage* img = XGetImage(d_, DefaultRootWindow(d_), x, y, 1, 1, AllPlanes, ZPixmap);
    std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(img);
    return p;
  }
  // The mapped override-redirect windows on top, as (rect, input rectangles).
  std::vector<std::pair<ScreenRect, int>> popups() {
    std::vector<std::pair<ScreenRect, int>> out;
    Window root, parent;
    Window* children = nullptr;
    unsigned n = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable ||
          !a.override_redirect)
        continue;
      int count = 0, ordering = 0;
      XRectangle* input = XShapeGetRectangles(d_, children[i], ShapeInput, &count, &ordering);
      if (input) XFree(input);
      out.push_back({{a.x, a.y, a.x + a.width, a.y + a.height}, count});
    }
    if (children) XFree(children);
    return out;
  }

 private:
  Display* d_;
};

// Lets the main loop run, for the spark's watchdog.
void run_loop_for(std::chrono::milliseconds span) {
  auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class X11Popups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display: run under scripts/with-xvfb";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    popups_ = platform::gtk::make_x11_popups([this](std::string_view label) {
      return label == "orb" ? std::optional(owner_) : std::nullopt;
    });
  }
  void TearDown() override { popups_.reset(); }

  platform::gtk::OwnerWindow owner_{0, true, {700, 400, 756, 456}};
  std::unique_ptr<platform::OrbPopups> popups_;
  Screen screen_;
};

// 16 × 16: the top half opaque red on the left and half-transparent white
// on the right; the bottom half fully transparent.
std::string test_frame() {
  std::string px;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      unsigned char p[4] = {0, 0, 0, 0};
      if (y < 8 && x < 8) p[0] = 255, p[3] = 255;
      if (y < 8 && x >= 8) p[0] = p[1] = p[2] = 255, p[3] = 128;
      px.append(reinterpret_cast<char*>(p), 4);
    }
  return px;
}

TEST_F(X11Popups, TheSparkShowsItsPremultipliedPixelsWhereAskedAndOnlyItsLitOnes) {
  const int x = 100, y = 120;
  std::uint32_t before = screen_.pixel(x + 4, y + 12);
  ASSERT_TRUE(orb::draw_spark_frame(*popups_, {"orb", test_frame(), 16, x, y}));
  EXPECT_EQ(screen_.pixel(x + 2, y + 2), 0xFF0000u);
  EXPECT_EQ(screen_.pixel(x + 12, y + 5), 0x808080u);  // no compositor: the premultiplied colour
  EXPECT_EQ(screen_.pixel(x + 4, y + 12), before);     // transparent: cut out of the window
  auto shown = screen_.popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, (ScreenRect{x, y, x + 16, y + 16}));
  EXPECT_EQ(shown[0].second, 0);  // the pointer passes through

  // The next frame moves the window.
  ASSERT_TRUE(orb::draw_spark_frame(*popups_, {"orb", test_frame(), 16, 300, 310}));
  EXPECT_EQ(screen_.pixel(302, 312), 0xFF0000u);
  EXPECT_EQ(screen_.pixel(x + 2, y + 2), before);
  ASSERT_EQ(screen_.popups().size(), 1u);

  ASSERT_TRUE(orb::draw_spark_frame(*popups_, {"orb", std::string(1, '\0'), 16, 0, 0}));
  EXPECT_TRUE(screen_.popups().empty());
  EXPECT_EQ(screen_.pixel(302, 312), before);
}

TEST_F(X11Popups, TheSparkGoesAfterAPauseAndWithAHiddenOrb) {
  ASSERT_TRUE(orb::draw_spark_frame(*popups_, {"orb", test_frame(), 16, 50, 50}));
  run_loop_for(std::chrono::milliseconds(900));
  EXPECT_TRUE(screen_.popups().empty());

  ASSERT_TRUE(orb::draw_spark_frame(*popups_, {"orb", test_frame(), 16, 50, 50}));
  owner_.visible = false;
  EXPECT_FALSE(orb::draw_spark_frame(*popups_, {"orb", test_frame(), 16, 50, 50}));
  EXPECT_TRUE(screen_.popups().empty());
}

TEST_F(X11Popups, TheHintStandsBesideTheOrbWithItsText) {
  orb::OrbPlacement monitor{"screen", 1, 0, 0, 1440, 900, 700, 400, orb::OrbEdge::Free};
  std::uint32_t before = screen_.pixel(490, 410);
  orb::show_orb_hint(*popups_, "orb", std::string("单击随手记 · 右键菜单\n拖动贴边 · 收件箱 3 条"),
                     monitor);
  auto shown = screen_.popups();
  ASSERT_EQ(shown.size(), 1u);
  const ScreenRect at = shown[0].first;
  EXPECT_EQ(at.left, 700 - 218);
  EXPECT_EQ(at.top, 400);
  EXPECT_LE(at.right - at.left, 210);
  EXPECT_GT(at.bottom - at.top, 20);  // two lines of text
  EXPECT_EQ(shown[0].second, 0);
  EXPECT_EQ(screen_.pixel(at.left, at.top), 0x8a867au);          // the border
  EXPECT_EQ(screen_.pixel(at.left + 2, at.top + 2), 0xfffef5u);  // the paper
  int ink = 0;
  for (int py = at.top; py < at.bottom; ++py)
    for (int px = at.left; px < at.right; px += 2) ink += screen_.pixel(px, py) < 0x606060u;
  EXPECT_GT(ink, 20);  // the text is drawn

  // Docked at the left edge, a new hint replaces it on the orb's right.
  owner_.bounds = {0, 880, 44, 924};
  orb::show_orb_hint(*popups_, "orb", std::string("松手收录 · Shift 补一句"), monitor);
  shown = screen_.popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first.left, 44 + 6);
  EXPECT_EQ(shown[0].first.top, 900 - 60);
  EXPECT_EQ(screen_.pixel(490, 410), before);

  orb::show_orb_hint(*popups_, "orb", std::nullopt, monitor);
  EXPECT_TRUE(screen_.popups().empty());
}

}  // namespace quillstead::x11_popups_probe
