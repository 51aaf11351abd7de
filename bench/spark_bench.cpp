// The spark window on a real X server: an 896² frame put on the screen
// against copying and premultiplying it, and a 448² frame against the
// 896² one. Prints the figures; run under scripts/with-xvfb.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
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

template <class F>
double median_ms(F&& run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    auto t = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double on_screen_ms(platform::OrbPopups& popups, std::uint32_t size) {
  const std::string pixels = frame(size);
  bool ok = true;
  double ms = median_ms([&] {
    ok &= orb::draw_spark_frame(popups, {"orb", pixels, size, 40, 40});
  });
  orb::stop_spark(popups);
  if (!ok) std::fprintf(stderr, "spark %u²: a frame did not reach the screen\n", size);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "spark bench: no display (run under scripts/with-xvfb)\n");
    return 1;
  }
  auto popups = platform::gtk::make_x11_popups([](std::string_view) {
    return std::optional(platform::gtk::OwnerWindow{0, true, {0, 0, 56, 56}});
  });

  const std::uint32_t big = orb::kMaxSparkSize;
  const std::string pixels = frame(big);
  std::vector<std::uint32_t> out(std::size_t{big} * big);
  const double floor = median_ms([&] {
    std::string copy = pixels;
    orb::premultiply(copy, out.data());
  });
  const double large = on_screen_ms(*popups, big);
  const double half = on_screen_ms(*popups, big / 2);
  std::printf(
      "spark %u² on screen: %.2f ms; floor (copy + premultiply) %.2f ms; ratio %.2f (at most 3)\n",
      big, large, floor, large / floor);
  std::printf("spark %u² on screen: %.2f ms; ratio to %u² %.2f (at most 0.4)\n", big / 2, half, big,
              half / large);
  return 0;
}
