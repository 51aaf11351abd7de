/*
 * Serves the orb page's spark and hint popups. The commands copy the placement under the runtime's
 * lock, then hand the popup work to the main thread. A spark frame waits for its drawing result,
 * while a hint is answered at once. spark_geometry supplies both the canvas size the page is told
 * and the size and corner used for drawing, so the two agree as long as the placement is
 * unchanged.
 */
#include "orb/popup_commands.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "orb/hint.h"
#include "orb/spark.h"
#include "platform/raw_body.h"

namespace quillstead::orb {

using json::optional_arg;
using lib::CommandContext;
using lib::CommandResult;

namespace {

constexpr std::string_view kOrbLabel = "orb";
constexpr double kBallLogical = 56;
constexpr double kCanvasLogical = 224;

// Whole pixels, nearest; not a number is 0, beyond 32 bits the limit.
std::int32_t whole_pixels(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= INT32_MIN) return INT32_MIN;
  if (r >= INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::optional<OrbPlacement> placement_of(platform::Shell& shell) {
  auto& rt = shell.state<Runtime>();
  std::lock_guard lock(rt.state_lock);
  return rt.state.placement;
}

}  // namespace

void register_popup_commands(lib::CommandTable& table) {
  table.add("orb_spark_area", &orb_spark_area);
  table.add("orb_spark_frame", &orb_spark_frame);
  table.add("orb_hint", &orb_hint);
}

SparkGeometry spark_geometry(const OrbPlacement& p) {
  SparkGeometry g;
  g.scale = p.scale;
  g.ball = whole_pixels(kBallLogical * p.scale);
  g.canvas = whole_pixels(kCanvasLogical * p.scale);
  const std::int64_t ball = g.ball;
  const std::int64_t left = p.left, top = p.top;
  const std::int64_t right = p.right, bottom = p.bottom;
  // A docked ball takes its x from the edge and ignores the stored one.
  std::int64_t x = p.x;
  if (p.edge == OrbEdge::Left)
    x = left;
  else if (p.edge == OrbEdge::Right)
    x = right - ball;
  else
    x = std::clamp(x, left, std::max(left, right - ball));
  // The inner max keeps the clamp's bounds in order when the work area is lower than the ball;
  // reversed bounds would be undefined behaviour.
  std::int64_t y = std::clamp<std::int64_t>(p.y, top, std::max(top, bottom - ball));
  g.ball_x = clamp32(x);
  g.ball_y = clamp32(y);
  const std::int64_t cx = x + ball / 2, cy = y + ball / 2;
  // The canvas may reach past the work area; only the ball is kept on it. At scale 1.5 the ball is
  // 84 and the canvas 336 pixels wide, so docked left at 0 the centre is 42, frame_x is -126 and
  // the room to the left is 28 units.
  g.frame_x = clamp32(cx - g.canvas / 2);
  g.frame_y = clamp32(cy - g.canvas / 2);
  const double s = p.scale;
  g.room = {static_cast<double>(cx - left) / s, static_cast<double>(cy - top) / s,
            static_cast<double>(right - cx) / s, static_cast<double>(bottom - cy) / s};
  return g;
}

CommandResult orb_spark_area(CommandContext& ctx) {
  if (ctx.window != kOrbLabel) return nullptr;
  auto placement = placement_of(ctx.shell);
  if (!placement) return nullptr;
  SparkGeometry g = spark_geometry(*placement);
  lib::OrderedJson area = lib::OrderedJson::array({g.canvas});
  // JSON has no infinity or not-a-number, so such distances, as a scale of 0 would give, become
  // null.
  for (double d : g.room) area.push_back(std::isfinite(d) ? lib::OrderedJson(d) : nullptr);
  return area;
}

CommandResult orb_spark_frame(CommandContext& ctx) {
  auto body = platform::raw_body_of(ctx.args);
  if (ctx.window != kOrbLabel || !body ||
      body->bytes.size() > std::size_t{kMaxSparkSize} * kMaxSparkSize * 4)
    return false;
  auto placement = placement_of(ctx.shell);
  if (!placement) return false;
  SparkGeometry g = spark_geometry(*placement);
  // The body stays ours while the main thread draws it: this task waits until
  // the hand-over has run or has been dropped.
  SparkFrameRequest request{std::string(kOrbLabel), body->bytes,
                            static_cast<std::uint32_t>(std::max(g.canvas, 0)), g.frame_x,
                            g.frame_y};
  // A hand-over the main thread drops unanswered breaks the promise: false.
  auto answer = std::make_shared<std::promise<bool>>();
  auto drawn = answer->get_future();
  platform::Shell& shell = ctx.shell;
  shell.post_main([&shell, answer, request = std::move(request)] {
    answer->set_value(draw_spark_frame(shell.orb_popups(), request));
  });
  // Dropping this reference leaves the posted task as the owner of the promise. If the task is
  // discarded unrun, the promise dies with it and get() throws; with the reference kept, get()
  // would wait forever.
  answer.reset();
  try {
    return drawn.get();
  } catch (const std::future_error&) {
    return false;
  }
}

CommandResult orb_hint(CommandContext& ctx) {
  auto text = optional_arg<std::string>(ctx.args, ctx.name, "text");
  if (!text) return lib::fail_text(text.error());
  if (!ctx.shell.has_window(kOrbLabel)) return nullptr;
  auto placement = placement_of(ctx.shell);
  platform::Shell& shell = ctx.shell;
  // The answer does not wait for the hint; the shell waits for it to be done.
  auto hold = std::make_shared<platform::TaskCount::Hold>(shell.hold_task());
  if (!*hold) return nullptr;
  // The task owns the text, the placement and the hold, since this command returns before it runs.
  // An absent text is passed on too and removes the hint.
  shell.post_main([&shell, text = std::move(*text), placement = std::move(placement), hold] {
    show_orb_hint(shell.orb_popups(), std::string(kOrbLabel), text, placement);
  });
  return nullptr;
}

}  // namespace quillstead::orb
