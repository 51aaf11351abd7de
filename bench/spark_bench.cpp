// The spark window on a real X server: an 896² frame put on the screen
// against copying and premultiplying it, and a 448² frame against the
// 896² one. Prints the figures; run under scripts/with-xvfb.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "orb/spark.h"
#include "platform/gtk/x11_popups.h"

using namespace quillstead;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 40;

// What the page draws at the burst: a glow round the ball and 19 soft stars
// on rays, over a transparent field.
std::string frame(std::uint32_t size) {
  std::string px(std::size_t{size} * size * 4, '\0');
  const double unit = size / 224.0;
  auto blob = [&](double cx, double cy, double r, unsigned char red, unsigned char green) {
    for (int y = std::max(0, int(cy - r)); y < std::min<int>(size, int(cy + r) + 1); ++y)
      for (int x = std::max(0, int(cx - r)); x < std::min<int>(size, int(cx + r) + 1); ++x) {
        double d = std::hypot(x - cx, y - cy) / r;
        if (d >= 1) continue;
        auto a = static_cast<unsigned char>(255 * (1 - d));
        char* p = &px[(std::size_t(y) * size + x) * 4];
        if (static_cast<unsigned char>(p[3]) >= a) continue;
        p[0] = static_cast<char>(red), p[1] = static_cast<char>(green), p[2] = char(200),
        p[3] = static_cast<char>(a);
      }
  };
  const double c = size / 2.0;
  blob(c, c, 46 * unit, 255, 240);
  for (int i = 0; i < 19; ++i) {
    double angle = i * 2.399963 + 0.19, length = (52 + (i * 37) % 40) * unit;
    blob(c + length * std::cos(angle), c + length * std::sin(angle), (5 + i % 6) * 1.75 * unit, 255,
         static_cast<unsigned char>(180 + i * 3));
  }
  return px;
}

double ms_of(const std::function<void()>& run) {
  auto t = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "spark bench: no display (run under scripts/with-xvfb)\n");
    return 1;
  }
  // One set of popups a size, so that each keeps its window from frame to frame.
  auto owner = [](std::string_view) {
    return std::optional(platform::gtk::OwnerWindow{0, true, {0, 0, 56, 56}});
  };
  auto popups = platform::gtk::make_x11_popups(owner);
  auto half_popups = platform::gtk::make_x11_popups(owner);

  const std::uint32_t big = orb::kMaxSparkSize, half = big / 2;
  const std::string pixels = frame(big), half_pixels = frame(half);
  std::vector<std::uint32_t> out(std::size_t{big} * big);
  // Taken in turns, so that the machine's load weighs on all three alike.
  std::vector<double> floor_ms, large_ms, half_ms;
  bool ok = true;
  for (int i = 0; i < kRuns; ++i) {
    floor_ms.push_back(ms_of([&] {
      std::string copy = pixels;
      orb::premultiply(copy, out.data());
    }));
    large_ms.push_back(ms_of([&] {
      ok &= orb::draw_spark_frame(*popups, {"orb", pixels, big, 0, 0});
    }));
    half_ms.push_back(ms_of([&] {
      ok &= orb::draw_spark_frame(*half_popups, {"orb", half_pixels, half, 960, 40});
    }));
  }
  orb::stop_spark(*popups);
  orb::stop_spark(*half_popups);
  if (!ok) std::fprintf(stderr, "spark bench: a frame did not reach the screen\n");
  const double floor = median(floor_ms), large = median(large_ms), small = median(half_ms);
  std::printf(
      "spark %u² on screen: %.2f ms; floor (copy + premultiply) %.2f ms; ratio %.2f (at most 3)\n",
      big, large, floor, large / floor);
  std::printf("spark %u² on screen: %.2f ms; ratio to %u² %.2f (at most 0.4)\n", half, small, big,
              small / large);
  return 0;
}
