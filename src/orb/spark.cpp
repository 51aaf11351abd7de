/*
 * Checks each frame, converts its pixels straight into the popup's buffer and presents it. The
 * single window lives in popups.spark, is reused while owner and size match, and is dropped on an
 * end request, a bad frame, a failed present or the watchdog.
 */
#include "orb/spark.h"

namespace quillstead::orb {

namespace {

using Clock = std::chrono::steady_clock;

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. The result
// never exceeds alpha.
inline std::uint32_t scaled(std::uint32_t channel, std::uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

// The shown window when it fits the frame, else a new one in its place;
// null when none could be made (the old one is gone then too).
platform::SparkWindow* surface_for(platform::OrbPopups& popups, const SparkFrameRequest& request) {
  auto& slot = popups.spark;
  if (slot && slot->owner() == request.owner && slot->size() == request.size) return slot.get();
  platform::OrbPopups* where = &popups;
  // The callback needs the window's address before the window exists, so it reads a shared cell
  // that is filled in after creation.
  std::shared_ptr<platform::SparkWindow*> self = std::make_shared<platform::SparkWindow*>(nullptr);
  auto made = popups.make_spark(request.owner, request.size, kSparkWatchdog,
                                [where, self] { spark_watchdog(*where, *self, Clock::now()); });
  *self = made.get();
  slot = std::move(made);
  // Starts the watchdog's clock, so a new window is not judged before its first frame.
  if (slot) slot->last_frame = Clock::now();
  return slot.get();
}

}  // namespace

void premultiply(std::string_view rgba, std::uint32_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(rgba.data());
  const std::size_t count = rgba.size() / 4;
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::uint32_t a = p[3];
    // Red 200 with alpha 128 and no green or blue becomes 0x80640000.
    out[i] = a << 24 | scaled(p[0], a) << 16 | scaled(p[1], a) << 8 | scaled(p[2], a);
  }
}

void stop_spark(platform::OrbPopups& popups) { popups.spark.reset(); }

bool draw_spark_frame(platform::OrbPopups& popups, const SparkFrameRequest& request) {
  std::string_view px = request.pixels;
  if (px.size() == 1 && px[0] == '\0') {
    stop_spark(popups);
    return true;
  }
  // Widened to 64 bits for the product below, where the range check comes first. A size of 56
  // needs 12544 bytes.
  const std::uint64_t size = request.size;
  if (size == 0 || size > kMaxSparkSize || px.size() != size * size * 4 ||
      !popups.window_visible(request.owner)) {
    stop_spark(popups);
    return false;
  }
  platform::SparkWindow* window = surface_for(popups, request);
  if (!window) return false;
  premultiply(px, window->pixels());
  if (!window->present(request.x, request.y)) {
    stop_spark(popups);
    return false;
  }
  window->last_frame = Clock::now();
  return true;
}

void spark_watchdog(platform::OrbPopups& popups, const platform::SparkWindow* window,
                    Clock::time_point now) {
  // The pointer is compared before it is read, because a late callback may name a window that has
  // already been replaced.
  if (!popups.spark || popups.spark.get() != window) return;
  auto elapsed = now < window->last_frame ? Clock::duration::zero() : now - window->last_frame;
  // 399 ms keeps the window, 400 ms ends it.
  if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) >= kSparkWatchdog)
    stop_spark(popups);
}

}  // namespace quillstead::orb
