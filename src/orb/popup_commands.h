// The orb page's commands for its popups: the spark effect's canvas size and
// room, its frames, and the hint beside the ball.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "lib/dispatch.h"
#include "orb/runtime.h"

namespace quillstead::orb {

void register_popup_commands(lib::CommandTable& table);

// The spark's canvas of the placement's monitor, centred on the ball.
struct SparkGeometry {
  double scale = 1;
  std::int32_t ball = 0;    // the ball's width, physical pixels
  std::int32_t canvas = 0;  // the canvas's width, physical pixels
  std::int32_t ball_x = 0;  // the ball's top-left corner, kept on the work area
  std::int32_t ball_y = 0;
  std::int32_t frame_x = 0;  // the canvas's top-left corner on the screen
  std::int32_t frame_y = 0;
  // From the ball's centre to the work area's left, top, right and bottom,
  // in logical pixels.
  std::array<double, 4> room{};
};
SparkGeometry spark_geometry(const OrbPlacement& placement);

lib::CommandResult orb_spark_area(lib::CommandContext& ctx);
lib::CommandResult orb_spark_frame(lib::CommandContext& ctx);
lib::CommandResult orb_hint(lib::CommandContext& ctx);

}  // namespace quillstead::orb
