// Laying out the orb window on a real X server (run it under scripts/with-xvfb):
// `orb_layout` on the headless host's fakes would measure nothing of the
// desktop, so this measures the step it hands the desktop (the layout, the
// move and size, the shape from a cairo mask, the wait for the server and
// GTK's own handling of the change) against a bare move, resize and reshape
// to the same rectangles with one round trip.
// Prints time, floor and ratio; the target is a ratio of at most 3.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "orb/position/placement.h"
#include "platform/gtk/x11_orb_window.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

using namespace quillstead;

namespace {

using Clock = std::chrono::steady_clock;

// The best of a few batches: the machine's other work only ever adds time.
template <class Step>
double per_call_us(int rounds, Step step) {
  for (int i = 0; i < rounds / 10; ++i) step(i);  // warm up
  double best = 0;
  for (int batch = 0; batch < 5; ++batch) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) step(i);
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
    if (batch == 0 || us < best) best = us;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("orb_layout bench: no X display (run it under scripts/with-xvfb)");
    return 0;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_realize(window);
  auto services =
      platform::gtk::make_x11_orb_window({[window](std::string_view) { return window; },
                                          [](const std::function<void()>& work) { work(); }});
  services->show_no_activate("orb");
  auto monitors = services->monitors();
  if (!monitors || monitors->empty()) return 0;
  auto at = orb::position::placement_on(monitors->front(), 0, 300, orb::OrbEdge::Right);
  const orb::OrbMode modes[] = {orb::OrbMode::Compact, orb::OrbMode::Menu, orb::OrbMode::Hover,
                                orb::OrbMode::Note};
  const int rounds = 400;

  double measured = per_call_us(rounds, [&](int i) {
    auto layout = orb::position::layout_orb(at, modes[i % 4], std::nullopt, std::nullopt);
    (void)services->apply_geometry("orb", layout.geometry);
    while (gtk_events_pending()) gtk_main_iteration();
  });
  while (gtk_events_pending()) gtk_main_iteration();

  Display* d = XOpenDisplay(nullptr);
  Window bare = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 56, 56, 0, 0, 0);
  XMapWindow(d, bare);
  XSync(d, False);
  // The same windows and shapes, made beforehand.
  std::vector<std::pair<platform::PixelBox, std::vector<XRectangle>>> steps;
  for (auto mode : modes) {
    auto layout = orb::position::layout_orb(at, mode, std::nullopt, std::nullopt);
    std::vector<XRectangle> rects;
    auto boxes = platform::gtk::orb_shape_boxes(layout.geometry);
    if (!boxes) return 0;
    for (auto& b : *boxes)
      rects.push_back({static_cast<short>(b.x), static_cast<short>(b.y),
                       static_cast<unsigned short>(b.width),
                       static_cast<unsigned short>(b.height)});
    steps.emplace_back(layout.geometry.window, std::move(rects));
  }
  double floor = per_call_us(rounds, [&](int i) {
    auto& [w, rects] = steps[i % 4];
    XMoveResizeWindow(d, bare, w.x, w.y, static_cast<unsigned>(w.width),
                      static_cast<unsigned>(w.height));
    XShapeCombineRectangles(d, bare, ShapeBounding, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, Unsorted);
    XSync(d, False);
  });
  XDestroyWindow(d, bare);
  XCloseDisplay(d);
  gtk_widget_destroy(window);

  std::vector<orb::position::OrbLayout> layouts;
  for (auto mode : modes)
    layouts.push_back(orb::position::layout_orb(at, mode, std::nullopt, std::nullopt));
  double mask = per_call_us(rounds, [&](int i) {
    auto boxes = platform::gtk::orb_shape_boxes(layouts[i % 4].geometry);
    if (!boxes || boxes->empty()) std::abort();
  });

  std::printf("orb_layout (desktop step): %.1f us per call\n", measured);
  std::printf("  (drawing a ball size's mask, once per size and then kept: %.1f us)\n", mask);
  std::printf("floor (the same move, resize and reshape, one round trip): %.1f us per call\n",
              floor);
  std::printf("ratio: %.2f (target at most 3)\n", measured / floor);
  return 0;
}
