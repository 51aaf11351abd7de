/*
 * Brings the orb window, tray, log-in entry and global hot keys in line with the stored settings,
 * one pass at a time under apply_lock. A pass loads the settings, works out whether the orb is
 * active, then handles window, tray, log-in entry and hot keys in that order. An error from the
 * window or the tray ends the pass early; log-in and hot key failures are kept in ApplyState and
 * sent out as status instead. ApplyState also remembers what was applied last, so a repeated pass
 * can skip what has not changed. Tray clicks and hot key presses go the other way, into
 * run_orb_action.
 */
#include "orb/resident.h"

#include "orb/actions.h"
#include "orb/double_copy.h"
#include "orb/window.h"
#include "prefs/prefs.h"
#include "prefs/shortcuts.h"
#include "runtime/runtime.h"

namespace quillstead::orb {

namespace {

using platform::TrayItem;

// The short menu offers just open and quit, the two actions run_orb_action carries out before it
// checks that the module is on.
std::vector<TrayItem> tray_menu(bool full) {
  if (!full) return {{"open", "打开砚川"}, {"", ""}, {"quit", "退出砚川"}};
  return {{"show", "显示灵感球"},
          {"open", "打开砚川"},
          {"library", "打开灵感库"},
          {"", ""},
          {"clipboard", "收录剪贴板"},
          {"screen", "区域截图收录"},
          {"note", "随手记"},
          {"settings", "灵感设置"},
          {"", ""},
          {"quit", "退出砚川"}};
}

std::expected<void, std::string> apply_orb_window(platform::Shell& shell, Runtime& rt,
                                                  const prefs::Prefs& prefs, bool active) {
  if (prefs.module_on("inspiration") && prefs.inspiration.show_orb) {
    // Counts as success with the window left as it is: neither a running region capture nor an
    // exit save is disturbed by this pass.
    if (rt.region_capture_running.load() || rt.exit_save_pending.load()) return {};
    // The lambda borrows prefs, so it has to finish before this function returns; its result is
    // what on_main hands back.
    return on_main(shell, [&prefs](platform::Shell& s) -> std::expected<void, std::string> {
      if (auto made = create_orb_window(s, prefs.inspiration); !made)
        return std::unexpected(orb_error_text(made.error()));
      if (auto shown = show_orb_window(s); !shown)
        return std::unexpected(orb_error_text(shown.error()));
      return {};
    });
  }
  if (!shell.has_window("orb")) return {};
  OrbMode mode;
  {
    // The mode is copied under the lock, and the lock is released before the window is messaged or
    // destroyed.
    std::lock_guard lock(rt.state_lock);
    mode = rt.state.mode;
  }
  if (mode == OrbMode::Batch || mode == OrbMode::Note) {
    // The orb may hold unsaved work: it saves, returns to the ball, and the
    // next application hides it.
    (void)shell.emit("orb-save-before-hide", nullptr);
    return {};
  }
  // Here the orb is not to be shown, so active can only come from tray_only. With the module off,
  // a notice is destroyed like the plain ball.
  if (mode == OrbMode::Notice && active) return {};  // tray-only: the notice stays
  // Cleared before the window goes, so orb_save_before_exit does not wait for an answer from a
  // page that is being removed.
  rt.orb_ready = false;
  shell.destroy_window("orb");
  return {};
}

std::expected<void, std::string> apply_tray(platform::ResidentServices& resident, ApplyState& st,
                                            bool active) {
  if (!resident.has_tray()) return {};
  // The menu is replaced only when active flips, and the new value is recorded after success, so a
  // failed change is tried again by the next pass.
  if (st.tray_menu_active != active) {
    if (auto set = resident.set_tray_menu(tray_menu(active)); !set) return set;
    st.tray_menu_active = active;
  }
  return resident.set_tray_visible(active);
}

void apply_autostart(platform::ResidentServices& resident, ApplyState& st, bool wanted) {
  // Starts out as success: when the entry already matches the wish, no branch below runs and an
  // earlier error is cleared.
  std::expected<void, std::string> outcome;
  auto enabled = resident.autostart_enabled();
  if (!enabled)
    outcome = std::unexpected(enabled.error());
  else if (*enabled && !wanted)
    outcome = resident.set_autostart(false);
  else if (!*enabled && wanted)
    outcome = resident.set_autostart(true);
  if (outcome)
    st.autostart_error.reset();
  else
    st.autostart_error = std::string(kAutostartPrefix) + outcome.error();
}

// Works in two phases, releasing every changed key before registering new ones. If two actions
// swap A and B, both are free by the time either is registered again.
void apply_shortcuts(platform::Shell& shell, ApplyState& st,
                     const std::map<std::string, std::string>& wanted) {
  // A combination that ended in conflict is also part of applied, so it is not retried while the
  // wanted map stays the same.
  if (wanted == st.applied) return;  // nothing to register or release
  auto& resident = shell.resident();
  auto same = [&](const std::string& action) {
    auto a = st.applied.find(action);
    auto w = wanted.find(action);
    return a != st.applied.end() && w != wanted.end() && a->second == w->second;
  };
  // Walks a copy, because entries are erased from st.registered inside the loop.
  for (auto [action, key] : std::map(st.registered)) {
    if (same(action)) continue;
    (void)resident.unregister_hotkey(key);
    st.registered.erase(action);
  }
  // Rebuilt from nothing: an action in conflict is absent from registered, so the loop below tries
  // it again and records any new failure.
  st.conflicts.clear();
  for (const auto& row : ORB_SHORTCUTS) {
    std::string action(row.action);
    auto text = wanted.find(action);
    // Skips actions whose unchanged key is still held and actions with no wanted key.
    if (st.registered.contains(action) || text == wanted.end()) continue;
    auto key = platform::parse_hotkey(text->second);
    if (!key) {
      st.conflicts[action] = kUnparsableShortcut;
      continue;
    }
    int code = row.code;
    // The handler outlives this call, so it copies the code and refers to the shell, which must
    // live as long as the registration.
    auto registered = resident.register_hotkey(*key, [&shell, code] {
      run_orb_action(shell, static_cast<OrbAction>(code), std::nullopt);
    });
    if (!registered) {
      st.conflicts[action] = kTakenShortcut;
      continue;
    }
    st.registered[action] = *key;
  }
  st.applied = wanted;
}

}  // namespace

// The icon stays hidden until apply_tray first finds the orb active.
std::expected<void, std::string> create_tray_icon(platform::Shell& shell) {
  auto& resident = shell.resident();
  auto made = resident.create_tray(
      "砚川", [&shell](const std::string& id) { tray_menu_chosen(shell, id); },
      [&shell] { tray_icon_activated(shell); });
  if (!made) return made;
  return resident.set_tray_visible(false);
}

std::expected<void, std::string> apply_inspiration_prefs(platform::Shell& shell) {
  auto& rt = shell.state<Runtime>();
  // Held for the whole pass and taken before the settings are loaded, so a pass that had to wait
  // works with settings read after the earlier one ended.
  std::lock_guard apply(rt.apply_lock);
  ApplyState& st = rt.apply_state;
  const prefs::Prefs prefs = prefs::load_prefs(shell.folders().config);
  bool active =
      prefs.module_on("inspiration") && (prefs.inspiration.show_orb || prefs.inspiration.tray_only);
  rt.active = active;
  bool copies = active && prefs.inspiration.double_copy;
  // A remembered copy survives only when the feature was on and stays on; off to on, on to off and
  // off to off all forget it.
  if (!rt.double_copy.exchange(copies) || !copies) forget_double_copy(shell);

  if (auto window = apply_orb_window(shell, rt, prefs, active); !window) return window;
  if (auto tray = apply_tray(shell.resident(), st, active); !tray) return tray;
  apply_autostart(shell.resident(), st, active && prefs.inspiration.autostart);

  std::map<std::string, std::string> wanted;
  // While a shortcut is being recorded, wanted stays empty, which makes apply_shortcuts release
  // every hot key. The next pass after recording registers them again.
  if (active && !rt.recording_shortcut.load()) {
    auto effective = prefs::resolve_shortcuts(prefs.shortcuts);
    for (const auto& row : ORB_SHORTCUTS) {
      auto it = effective.find(std::string(row.action));
      if (it != effective.end()) wanted.emplace(it->first, it->second);
    }
  }
  apply_shortcuts(shell, st, wanted);
  // Holds every wanted combination, including those listed in conflicts.
  st.bindings = st.applied;
  (void)shell.emit("inspiration-status", write_inspiration_status(st));
  return {};
}

void spawn_apply_inspiration_prefs(platform::Shell& shell) {
  // Without a hold no pass is started. The task owns the hold, so it lasts as long as the task
  // does.
  auto hold = shell.hold_task();
  if (!hold) return;
  runtime::shared().spawn_blocking([&shell, hold = std::move(hold)] {
    if (auto applied = apply_inspiration_prefs(shell); !applied)
      post_orb_notice(shell, OrbNotice{applied.error(), std::nullopt, true});
  });
}

// Reads the settings afresh and starts a pass only if they hide the orb while its window still
// exists; otherwise leaving a panel changes nothing.
void orb_left_panel(platform::Shell& shell) {
  const prefs::Prefs prefs = prefs::load_prefs(shell.folders().config);
  bool shown = prefs.module_on("inspiration") && prefs.inspiration.show_orb;
  if (!shown && shell.has_window("orb")) spawn_apply_inspiration_prefs(shell);
}

// Takes no lock itself: both callers, the settings pass and orb_status, hold apply_lock while the
// state is read.
json::OrderedJson write_inspiration_status(const ApplyState& state) {
  auto object = [](const std::map<std::string, std::string>& map) {
    json::OrderedJson out = json::OrderedJson::object();
    for (const auto& [k, v] : map) out[k] = v;
    return out;
  };
  json::OrderedJson status = json::OrderedJson::object();
  status["bindings"] = object(state.bindings);
  status["conflicts"] = object(state.conflicts);
  status["autostartError"] =
      state.autostart_error ? json::OrderedJson(*state.autostart_error) : json::OrderedJson();
  return status;
}

// Ids outside the table run nothing. Code 6, hide, has no menu item.
void tray_menu_chosen(platform::Shell& shell, const std::string& id) {
  static constexpr std::pair<std::string_view, int> kItems[] = {
      {"clipboard", 0}, {"screen", 1},   {"note", 2}, {"open", 3},
      {"library", 4},   {"settings", 5}, {"show", 7}, {"quit", 8}};
  for (auto [name, code] : kItems)
    if (id == name) return run_orb_action(shell, static_cast<OrbAction>(code), std::nullopt);
}

void tray_icon_activated(platform::Shell& shell) {
  run_orb_action(shell, OrbAction::Open, std::nullopt);
}

}  // namespace quillstead::orb
