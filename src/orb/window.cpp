/*
 * Creates, shows, shapes and records the floating orb window through platform::Shell. Creation
 * picks a monitor and an anchor point, and place_orb turns an anchor and a mode into the window's
 * geometry. The placement and mode last recorded live in Runtime's state, and show_orb_window
 * places the window again from there. window_lock is held for a whole creation, while state_lock
 * covers just short reads and writes of the state and is let go before the next call into the
 * shell. Positions go to the settings file under a lock of their own.
 */
#include "orb/window.h"

#include "session/app_state.h"

namespace quillstead::orb {

namespace {

constexpr std::string_view kNoMonitor = "没有可用的显示器。";

// NoWindow passes on the platform's own detail; the other faults get a fixed text. SetShape breaks
// out to the last return, which also answers for a value outside the enumerators.
OrbError geometry_error(const platform::GeometryFailure& failure) {
  switch (failure.fault) {
    case platform::GeometryFault::NoWindow:
      return OrbError::shell(failure.detail);
    case platform::GeometryFault::Move:
      return OrbError::message("无法调整灵感球窗口。");
    case platform::GeometryFault::BallShape:
      return OrbError::message("无法创建灵感球窗口形状。");
    case platform::GeometryFault::PanelShape:
      return OrbError::message("无法创建灵感面板形状。");
    case platform::GeometryFault::SetShape:
      break;
  }
  return OrbError::message("无法设置灵感球窗口形状。");
}

// Splits the six numbers by position: {4, 8, 70, 0, 300, 400} gives ball [4, 8] and panel [70, 0,
// 300, 400].
json::OrderedJson placement_payload(const std::array<double, 6>& o) {
  json::OrderedJson out = json::OrderedJson::object();
  out["ball"] = json::OrderedJson::array({o[0], o[1]});
  out["panel"] = json::OrderedJson::array({o[2], o[3], o[4], o[5]});
  return out;
}

}  // namespace

platform::WindowEntry orb_window_entry() {
  platform::WindowEntry e;
  e.label = "orb";
  e.page = "orb.html";
  e.title = "灵感球";
  e.width = 56;
  e.height = 56;
  e.min_width = 1;
  e.min_height = 1;
  e.resizable = false;
  e.maximizable = false;
  e.minimizable = false;
  // Stays hidden through creation, so the window is not seen before it has been placed and shaped.
  e.visible = false;
  e.transparent = true;
  e.decorations = false;
  e.always_on_top = true;
  e.focus = false;
  e.skip_taskbar = true;
  e.shell_drag_drop = false;
  return e;
}

bool inspiration_active(const prefs::Prefs& prefs) {
  auto it = prefs.modules.find("inspiration");
  // A module missing from the map counts as on; a stored false is what turns it off.
  bool on = it == prefs.modules.end() || it->second;
  return on && (prefs.inspiration.show_orb || prefs.inspiration.tray_only);
}

std::expected<void, OrbError> place_orb(platform::Shell& shell, const OrbPlacement& placement,
                                        OrbMode mode, std::optional<double> panel_height,
                                        std::optional<position::LineBand> avoid) {
  auto layout = position::layout_orb(placement, mode, panel_height, avoid);
  // The page has the new offsets before the window takes its new shape.
  if (layout.offsets) {
    // A failed emit returns here, with the window's geometry still untouched.
    if (auto sent = shell.emit("orb-placement", placement_payload(*layout.offsets)); !sent)
      return std::unexpected(OrbError::shell(sent.error()));
  }
  if (auto applied = shell.orb_window().apply_geometry("orb", layout.geometry); !applied)
    return std::unexpected(geometry_error(applied.error()));
  return {};
}

std::expected<OrbPlacement, OrbError> nearest_monitor(platform::Shell& shell, double x, double y) {
  auto monitors = shell.orb_window().monitors();
  if (!monitors) return std::unexpected(OrbError::shell(monitors.error()));
  auto index = position::nearest_monitor_index(*monitors, x, y);
  if (!index) return std::unexpected(OrbError::message(std::string(kNoMonitor)));
  return position::placement_on((*monitors)[*index], 0, 0, OrbEdge::Free);
}

std::expected<void, OrbError> create_orb_window(platform::Shell& shell,
                                                const prefs::InspirationPrefs& prefs) {
  auto& rt = shell.state<Runtime>();
  // Held to the end, so that two callers cannot both find no window and both create one.
  std::lock_guard window(rt.window_lock);
  if (shell.has_window("orb")) return {};
  auto monitors = shell.orb_window().monitors();
  if (!monitors) return std::unexpected(OrbError::shell(monitors.error()));
  // The fallback to front() below needs at least one monitor.
  if (monitors->empty()) return std::unexpected(OrbError::message(std::string(kNoMonitor)));
  const platform::Monitor* chosen = nullptr;
  if (prefs.last_monitor) {
    for (auto& m : *monitors)
      if (position::monitor_key(m) == *prefs.last_monitor) chosen = &m;
  }
  if (!chosen) {
    for (auto& m : *monitors)
      if (m.primary && !chosen) chosen = &m;
  }
  if (!chosen) chosen = &monitors->front();

  const auto key = position::monitor_key(*chosen);
  const auto& work = chosen->work;
  // The default anchor is the right edge of the work area, two fifths of the way down: top 40 and
  // bottom 1040 give 40 + 1000 * 2 / 5 = 440. The sum runs in 64 bits and is narrowed at the end.
  OrbPlacement placement = position::placement_on(
      *chosen, work.right,
      static_cast<std::int32_t>(work.top + (std::int64_t{work.bottom} - work.top) * 2 / 5),
      OrbEdge::Right);
  // Looked up by the monitor chosen above, not by last_monitor: if the remembered one is gone, the
  // position saved for its replacement applies. An edge text that is not recognised becomes Free
  // and keeps the saved point.
  if (auto saved = prefs.positions.find(key); saved != prefs.positions.end()) {
    placement.x = saved->second.x;
    placement.y = saved->second.y;
    placement.edge = edge_from_text(saved->second.edge).value_or(OrbEdge::Free);
  }

  if (auto made = shell.create_window(orb_window_entry()); !made)
    return std::unexpected(OrbError::shell(made.error()));
  // A click on the orb remembers the window the author came from.
  shell.orb_window().watch_activation(
      "orb", [runtime = shell.try_state<Runtime>()](platform::NativeWindow before) {
        // The handler can run after this function has returned, so it holds its own copy of the
        // runtime pointer. The field is atomic and needs no lock.
        runtime->previous_foreground.store(before, std::memory_order_release);
      });
  if (auto placed = place_orb(shell, placement, OrbMode::Compact, std::nullopt, std::nullopt);
      !placed)
    return placed;
  // Written after the window has been placed: a failed placement returns above and leaves the
  // state as it was.
  std::lock_guard state(rt.state_lock);
  rt.state.placement = placement;
  rt.state.mode = OrbMode::Compact;
  return {};
}

std::expected<void, OrbError> show_orb_window(platform::Shell& shell) {
  auto& rt = shell.state<Runtime>();
  if (auto shown = shell.orb_window().show_no_activate("orb"); !shown)
    return std::unexpected(OrbError::shell(shown.error()));
  std::optional<OrbPlacement> placement;
  OrbMode mode;
  {
    // Copies both values together, so that place_orb gets a matching pair and runs without the
    // lock.
    std::lock_guard lock(rt.state_lock);
    placement = rt.state.placement;
    mode = rt.state.mode;
  }
  if (!placement) return {};
  return place_orb(shell, *placement, mode, std::nullopt, std::nullopt);
}

bool set_tray_tooltip(platform::Shell&, const std::string&) {
  // No tray icon is built yet.
  return false;
}

void post_orb_notice(platform::Shell& shell, const OrbNotice& notice) {
  auto& rt = shell.state<Runtime>();
  auto prefs = prefs::load_prefs(shell.folders().config);
  bool active = inspiration_active(prefs);
  // A failure may bring the window into being; any other notice makes do with what is there.
  if (!shell.has_window("orb") && active && notice.failure) {
    if (create_orb_window(shell, prefs.inspiration)) {
      {
        std::lock_guard lock(rt.state_lock);
        // create_orb_window leaves the mode at Compact, so Notice is set after it and before
        // show_orb_window, which reads the mode back to choose the layout.
        rt.state.mode = OrbMode::Notice;
      }
      (void)show_orb_window(shell);
    }
  }
  if (shell.has_window("orb")) {
    {
      std::lock_guard lock(rt.state_lock);
      // Queued before the event goes out, because the event itself carries no notice.
      rt.state.notices.push_back(notice);
    }
    (void)shell.emit("orb-state", nullptr);
    return;
  }
  (void)set_tray_tooltip(shell, "砚川 · " + notice.text);
  if (notice.failure) (void)shell.emit_to("main", "inspiration-notice", notice_json(notice));
}

std::expected<prefs::Prefs, AppError> save_orb_position(platform::Shell& shell,
                                                        const std::string& monitor,
                                                        const prefs::OrbPosition& position) {
  auto& app = shell.state<session::AppState>();
  // Covers the read, the change and the save as one step, so another holder of this lock cannot
  // have its change overwritten.
  std::lock_guard lock(app.prefs_lock);
  const auto& config = shell.folders().config;
  if (config.empty()) return std::unexpected(AppError::io(std::string(prefs::kNoConfigFolder)));
  auto prefs = prefs::read_prefs_file(config);
  // A failed read ends here, before a save could replace the file.
  if (!prefs) return std::unexpected(prefs.error());
  prefs->inspiration.last_monitor = monitor;
  prefs->inspiration.positions[monitor] = position;
  if (auto saved = prefs::save_prefs(config, *prefs); !saved) return std::unexpected(saved.error());
  return *prefs;
}

}  // namespace quillstead::orb
