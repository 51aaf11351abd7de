/*
 * Handles the page commands that read or change the orb's window and the runtime state behind it.
 * Layout and drag check their arguments first, place the window with state_lock released, and
 * store the new mode only once the placing has succeeded. A drag runs start, move, end, linked by
 * the stored drag offset. A layout that opens a panel remembers the window in front, and a later
 * one that closes it gives the focus back. orb_avoid_line relies on the mode, receipt flag and
 * height that orb_layout stored.
 */
#include "orb/layout_commands.h"

#include <cmath>

#include "json/args.h"
#include "orb/window.h"

namespace quillstead::orb {

using lib::CommandContext;
using lib::CommandResult;

namespace {

constexpr std::string_view kNoDragStart = "无法定位灵感球的拖动起点。";

CommandResult fail_orb(const OrbError& error) { return lib::fail_text(orb_error_text(error)); }

CommandResult edge_answer(OrbEdge edge) { return json::OrderedJson(std::string(edge_text(edge))); }

std::string mode_names_text() {
  std::string out;
  for (auto name : kOrbModeNames) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(name) + "`";
  }
  return out;
}

std::expected<OrbMode, std::string> read_mode(CommandContext& ctx) {
  auto text = json::required_arg<std::string>(ctx.args, ctx.name, "mode");
  if (!text) return std::unexpected(text.error());
  if (auto mode = mode_from_name(*text)) return *mode;
  return std::unexpected(json::invalid_args_text(
      ctx.name, "mode", "unknown variant `" + *text + "`, expected one of " + mode_names_text()));
}

// An array of exactly two values of T under `key`; none when absent or null.
template <class T>
std::expected<std::optional<std::pair<T, T>>, std::string> read_pair(CommandContext& ctx,
                                                                     std::string_view key) {
  // The outer result carries a wrong type or length, the inner optional an absent or null key.
  // orb_drag accepts the latter for move and end, while orb_avoid_line turns it into a missing-key
  // error.
  auto values = json::optional_arg<std::vector<T>>(ctx.args, ctx.name, key);
  if (!values) return std::unexpected(values.error());
  if (!*values) return std::optional<std::pair<T, T>>{};
  if ((*values)->size() != 2)
    return std::unexpected(json::invalid_args_text(
        ctx.name, key,
        "invalid length " + std::to_string((*values)->size()) + ", expected 2 elements"));
  return std::optional<std::pair<T, T>>(std::pair{(**values)[0], (**values)[1]});
}

// Gives the focus back to the window in front before a panel opened, when
// the orb still has it and that window is still shown.
std::expected<void, OrbError> return_focus(platform::Shell& shell, Runtime& rt) {
  auto& native = shell.orb_window();
  // Taking the value and leaving 0 makes the remembered window good for one return only, even when
  // a later step here fails.
  platform::NativeWindow taken = rt.previous_foreground.exchange(0);
  auto orb = native.native_window("orb");
  if (!orb) return std::unexpected(OrbError::shell(orb.error()));
  platform::NativeWindow main = 0;
  if (shell.has_window("main")) {
    if (auto m = native.native_window("main")) main = *m;
  }
  // If the orb is no longer in front, the user has already gone elsewhere, and the focus must not
  // be pulled away from there.
  if (taken == 0 || !native.is_visible(taken) || native.foreground() != *orb) return {};
  // The main page is told only when its window was the remembered one and really came to the
  // front.
  if (native.set_foreground(taken) && main != 0 && taken == main && native.foreground() == taken)
    (void)shell.emit_to("main", "orb-return-focus", nullptr);
  return {};
}

}  // namespace

void register_layout_commands(lib::CommandTable& table) {
  table.add("orb_take", &orb_take);
  table.add("orb_ready", &orb_ready);
  table.add("orb_position", &orb_position);
  table.add("orb_layout", &orb_layout);
  table.add("orb_drag", &orb_drag);
  table.add("orb_avoid_line", &orb_avoid_line);
}

CommandResult orb_take(CommandContext& ctx) {
  auto& rt = ctx.shell.state<Runtime>();
  std::vector<OrbNotice> notices;
  bool note = false;
  {
    std::lock_guard lock(rt.state_lock);
    // Swapping empties the queue and clears the note flag in one locked step, so a notice is
    // handed out once and the JSON is built without holding the lock. A second call straight after
    // gets an empty array and false.
    notices.swap(rt.state.notices);
    note = std::exchange(rt.state.note_requested, false);
  }
  json::OrderedJson out = json::OrderedJson::object();
  out["note"] = note;
  out["notices"] = json::OrderedJson::array();
  for (auto& n : notices) out["notices"].push_back(notice_json(n));
  return out;
}

CommandResult orb_ready(CommandContext& ctx) {
  orb_page_listening(ctx.shell.state<Runtime>());
  auto prefs = prefs::load_prefs(ctx.shell.folders().config);
  json::OrderedJson out = json::OrderedJson::object();
  out["theme"] = prefs.theme;
  out["look"] = prefs.look;
  return out;
}

CommandResult orb_position(CommandContext& ctx) {
  auto& rt = ctx.shell.state<Runtime>();
  std::lock_guard lock(rt.state_lock);
  return edge_answer(rt.state.placement ? rt.state.placement->edge : OrbEdge::Free);
}

CommandResult orb_layout(CommandContext& ctx) {
  auto mode = read_mode(ctx);
  if (!mode) return lib::fail_text(mode.error());
  auto height = json::optional_arg<double>(ctx.args, ctx.name, "height");
  if (!height) return lib::fail_text(height.error());
  auto settled = json::optional_arg<bool>(ctx.args, ctx.name, "settled");
  if (!settled) return lib::fail_text(settled.error());
  auto& shell = ctx.shell;
  if (!shell.has_window("orb")) return edge_answer(OrbEdge::Free);
  auto& rt = shell.state<Runtime>();
  const bool show_orb = prefs::load_prefs(shell.folders().config).inspiration.show_orb;

  OrbMode previous;
  {
    std::lock_guard lock(rt.state_lock);
    previous = rt.state.mode;
  }
  // The focus goes back before the window is placed or destroyed, because return_focus needs the
  // orb's native window and checks that it is still in front. A layout with a height skips this
  // step.
  if (!*height && (*mode == OrbMode::Compact || *mode == OrbMode::Notice) &&
      is_panel_mode(previous)) {
    if (auto back = return_focus(shell, rt); !back) return fail_orb(back.error());
  }
  if (*mode == OrbMode::Compact && !show_orb) {
    // The ready flag drops before the window goes, so it does not still read true once the window
    // has been destroyed.
    rt.orb_ready.store(false);
    shell.destroy_window("orb");
    return edge_answer(OrbEdge::Free);
  }

  std::optional<OrbPlacement> placement;
  {
    std::lock_guard lock(rt.state_lock);
    placement = rt.state.placement;
  }
  if (!placement) return edge_answer(OrbEdge::Free);
  // The ball keeps its hover size until the page says it has come to rest.
  OrbMode kind = *mode == OrbMode::Compact && !settled->value_or(false) ? OrbMode::Hover : *mode;
  // The stored mode is the requested one, not the laid-out one: Compact without settled is placed
  // as Hover but recorded as Compact below.
  if (auto placed = place_orb(shell, *placement, kind, *height, std::nullopt); !placed)
    return fail_orb(placed.error());

  // Only a Notice that came with a height counts as a receipt, and orb_avoid_line moves nothing
  // else.
  const bool receipt = *mode == OrbMode::Notice && height->has_value();
  {
    // Written after placing, so a failed placing leaves the earlier mode, flag and height in
    // force.
    std::lock_guard lock(rt.state_lock);
    rt.state.mode = *mode;
    rt.state.receipt_shown = receipt;
    rt.state.layout_height = *height;
  }
  if (receipt) (void)shell.emit_to("main", "orb-receipt-shown", nullptr);
  // Only a panel other than Notice, opened without a height, takes the focus; a layout that merely
  // gives a new height leaves it where it is.
  if (is_panel_mode(*mode) && *mode != OrbMode::Notice && !*height) {
    auto& native = shell.orb_window();
    auto orb = native.native_window("orb");
    if (!orb) return lib::fail_text(orb.error());
    platform::NativeWindow front = native.foreground();
    // When the orb itself is in front, as on a switch from one panel to another, the window
    // remembered earlier is kept; storing the orb here would lose the one to return to.
    if (front != *orb) rt.previous_foreground.store(front, std::memory_order_release);
    (void)native.focus("orb");
  }
  return edge_answer(placement->edge);
}

CommandResult orb_drag(CommandContext& ctx) {
  auto phase = json::required_arg<std::string>(ctx.args, ctx.name, "phase");
  if (!phase) return lib::fail_text(phase.error());
  if (*phase != "start" && *phase != "move" && *phase != "end")
    return lib::fail_text(json::invalid_args_text(
        ctx.name, "phase",
        "unknown variant `" + *phase + "`, expected one of `start`, `move`, `end`"));
  auto offset = read_pair<double>(ctx, "offset");
  if (!offset) return lib::fail_text(offset.error());
  auto& shell = ctx.shell;
  if (!shell.has_window("orb")) return edge_answer(OrbEdge::Free);
  auto& rt = shell.state<Runtime>();

  if (*phase == "start") {
    // The comparison is negated after the finite test, so both zeros pass, while negative,
    // infinite and not-a-number offsets are refused.
    auto ok = [](double v) { return std::isfinite(v) && !(v < 0); };
    if (!*offset || !ok((*offset)->first) || !ok((*offset)->second))
      return lib::fail_text(std::string(kNoDragStart));
    std::lock_guard lock(rt.state_lock);
    rt.state.drag_offset = **offset;
    return edge_answer(OrbEdge::Free);
  }

  const bool ending = *phase == "end";
  std::optional<std::pair<double, double>> grabbed;
  {
    std::lock_guard lock(rt.state_lock);
    // An end takes the offset out, so a move or end that arrives afterwards finds none and answers
    // Free without moving the ball. A move leaves it for the next one.
    grabbed = ending ? std::exchange(rt.state.drag_offset, std::nullopt) : rt.state.drag_offset;
  }
  if (!grabbed) return edge_answer(OrbEdge::Free);
  auto cursor = shell.orb_window().cursor();
  if (!cursor) return lib::fail_text(cursor.error());
  auto monitor = nearest_monitor(shell, cursor->first, cursor->second);
  if (!monitor) return fail_orb(monitor.error());
  // The position comes from the cursor and the original grab offset rather than from the last
  // position, so rounding does not add up over many moves. The monitor is looked up anew on each
  // move, which lets the ball cross to another one.
  OrbPlacement next = position::drag_placement(*monitor, *cursor, *grabbed, ending);
  if (auto placed = place_orb(shell, next, OrbMode::Hover, std::nullopt, std::nullopt); !placed)
    return fail_orb(placed.error());
  {
    std::lock_guard lock(rt.state_lock);
    // The window was placed at its Hover size even on an end, yet Compact is stored.
    rt.state.mode = ending ? OrbMode::Compact : OrbMode::Hover;
    rt.state.placement = next;
  }
  if (ending) {
    prefs::OrbPosition position{next.x, next.y, std::string(edge_text(next.edge))};
    // The position is saved only on an end. If saving fails, the ball has already moved and the
    // state already holds the new placement; the error concerns the saved preference alone.
    if (auto saved = save_orb_position(shell, next.monitor, position); !saved)
      return lib::fail(saved.error());
  }
  return edge_answer(next.edge);
}

CommandResult orb_avoid_line(CommandContext& ctx) {
  auto line = read_pair<std::int32_t>(ctx, "line");
  if (!line) return lib::fail_text(line.error());
  if (!*line) return lib::fail_text(json::missing_key_text(ctx.name, "line"));
  auto& shell = ctx.shell;
  if (ctx.window != "main" || !shell.has_window("orb")) return nullptr;
  auto& native = shell.orb_window();
  auto client = native.client_box("main");
  if (!client) return lib::fail_text(client.error());
  auto orb = native.outer_box("orb");
  if (!orb) return lib::fail_text(orb.error());
  const std::int64_t x = client->x, w = client->width, ox = orb->x, ow = orb->width;
  // The spans are half-open, so an orb that just touches the side of the main window's client area
  // does not overlap it. With the client at x 100 and width 800, an orb at x 900 is left alone.
  if (ox >= x + w || ox + ow <= x) return nullptr;

  auto& rt = shell.state<Runtime>();
  std::optional<OrbPlacement> placement;
  std::optional<double> height;
  {
    std::lock_guard lock(rt.state_lock);
    // Placement and height are copied together under the lock, so they belong to the same state
    // and place_orb can run after the lock is released.
    if (rt.state.mode != OrbMode::Notice || !rt.state.placement || !rt.state.receipt_shown)
      return nullptr;
    placement = rt.state.placement;
    height = rt.state.layout_height;
  }
  // Rows count from the top of the client area: with that at 200, a line from 340 to 364 becomes
  // the band 540 to 564. Negative rows count as 0, and the sum is made in 64 bits before
  // narrowing.
  auto row = [&](std::int32_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        client->y + std::int64_t{std::clamp(v, 0, 100000)}, INT32_MIN, INT32_MAX));
  };
  position::LineBand band{row((*line)->first), row((*line)->second)};
  if (auto placed = place_orb(shell, *placement, OrbMode::Notice, height, band); !placed)
    return fail_orb(placed.error());
  return nullptr;
}

}  // namespace quillstead::orb
