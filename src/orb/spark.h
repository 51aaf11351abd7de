// The spark renderer: puts the frames of the orb page's spark effect on the
// screen in a popup centred on the ball, one window at a time, and takes it
// away when the page ends the effect, a frame is unusable, the orb is hidden
// or no frame has come for a while. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/orb_popups.h"

namespace quillstead::orb {

inline constexpr std::uint32_t kMaxSparkSize = 896;
inline constexpr std::chrono::milliseconds kSparkWatchdog{400};

// One frame as the page drew it: size² pixels of red, green, blue and alpha
// (not premultiplied), rows from the top, for a window at (x, y). The pixels
// are the caller's, who waits for the answer.
struct SparkFrameRequest {
  std::string owner;
  std::string_view pixels;
  std::uint32_t size = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Shows the frame, or ends the spark; true when the frame is on the screen
// (or, for the single byte 0, when the spark was ended as asked).
bool draw_spark_frame(platform::OrbPopups& popups, const SparkFrameRequest& request);

// Takes the spark window away, if one is shown.
void stop_spark(platform::OrbPopups& popups);

// The watchdog of `window`: ends the spark when that window is still the one
// shown and its last frame is `limit` or more before `now` (a clock that
// reads earlier than the last frame counts as no time passed).
void spark_watchdog(platform::OrbPopups& popups, const platform::SparkWindow* window,
                    std::chrono::steady_clock::time_point now);

// RGBA bytes to premultiplied alpha << 24 | red << 16 | green << 8 | blue,
// each colour (channel × alpha + 127) / 255. `rgba` holds 4 × count bytes.
void premultiply(std::string_view rgba, std::uint32_t* out);

}  // namespace quillstead::orb
