/*
 * Ties the orb into start-up, window closing, quitting and a second launch. A quit marks
 * close_pending and asks the main page to close; once that window is destroyed, handle_run_event
 * goes on to orb_save_before_exit, which either asks the orb page to save or exits. close_pending,
 * under close_lock, tells a quit from a plain close, and exit_save_pending keeps a second quit
 * from starting another save. setup_hook must run first, because the other steps look up the state
 * it registers.
 */
#include "orb/runtime.h"

#include <algorithm>
#include <memory>

#include "inspiration/state.h"
#include "orb/actions.h"
#include "orb/double_copy.h"
#include "orb/resident.h"
#include "orb/window.h"
#include "prefs/prefs.h"
#include "runtime/runtime.h"
#include "session/app_state.h"
#include "session/book_stop.h"
#include "session/orb_refresh.h"

namespace quillstead::orb {

// Any value other than Left and Right gives "free".
std::string_view edge_text(OrbEdge edge) {
  switch (edge) {
    case OrbEdge::Left:
      return "left";
    case OrbEdge::Right:
      return "right";
    case OrbEdge::Free:
      break;
  }
  return "free";
}

// Matches exact lower-case names. Unknown text gives no value, so a caller can tell it from a real
// "free".
std::optional<OrbEdge> edge_from_text(std::string_view text) {
  if (text == "left") return OrbEdge::Left;
  if (text == "free") return OrbEdge::Free;
  if (text == "right") return OrbEdge::Right;
  return std::nullopt;
}

// Indexes without a range check, so kOrbModeNames must have one name per mode in enumerator order.
// mode_from_name relies on the same order.
std::string_view mode_name(OrbMode mode) { return kOrbModeNames[static_cast<std::size_t>(mode)]; }

std::optional<OrbMode> mode_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kOrbModeNames); ++i)
    if (kOrbModeNames[i] == name) return static_cast<OrbMode>(i);
  return std::nullopt;
}

json::OrderedJson notice_json(const OrbNotice& notice) {
  json::OrderedJson out = json::OrderedJson::object();
  out["text"] = notice.text;
  out["id"] = notice.id ? json::OrderedJson(*notice.id) : json::OrderedJson(nullptr);
  out["failure"] = notice.failure;
  return out;
}

// An App error that carries no app detail falls back to its own text.
std::string orb_error_text(const OrbError& error) {
  if (error.kind == OrbError::Kind::App && error.app) return error.app->text();
  return error.text;
}

void request_main_close(platform::Shell& shell, bool quit) {
  auto& rt = shell.state<Runtime>();
  {
    std::lock_guard lock(rt.close_lock);
    // A quit overrides a pending plain close, but a plain close never downgrades a quit: after
    // quit and then close, the value is still true.
    if (quit) {
      rt.close_pending = true;
    } else if (!rt.close_pending) {
      rt.close_pending = false;
    }
  }
  if (shell.has_window("main")) {
    if (quit) shell.show_window("main");
    (void)shell.emit("quillstead:close-main", nullptr);
  } else if (quit) {
    // With no main window there will be no Destroyed event to carry the quit on, so the orb's step
    // is taken here.
    orb_save_before_exit(shell);
  }
}

void orb_save_before_exit(platform::Shell& shell) {
  auto& rt = shell.state<Runtime>();
  if (rt.exit_save_pending.exchange(true)) return;  // a quit is already under way
  // The page is asked only if it is listening; otherwise nobody would answer and the quit would
  // hang.
  if (shell.has_window("orb") && rt.orb_ready.load()) {
    // Once the event is sent, the exit is left to the page's answer. If sending fails, the program
    // exits below without a save.
    if (shell.emit("orb-save-before-exit", nullptr)) return;  // the orb page answers
  }
  shell.exit(0);
}

void forget_orb_page(Runtime& rt) {
  rt.orb_ready = false;
  // A save the page was asked for will never be answered.
  rt.exit_save_pending = false;
}

void orb_page_listening(Runtime& rt) {
  // A page that starts again has lost any save it was asked for; a later
  // quit must be able to ask again.
  rt.exit_save_pending = false;
  // Set last: if it came first, a quit arriving in between could ask the page to save and then
  // have its pending mark wiped.
  rt.orb_ready = true;
}

void show_close_hint(platform::Shell& shell) {
  auto& state = shell.state<session::AppState>();
  bool first_time = false;
  {
    std::lock_guard lock(state.prefs_lock);
    auto prefs = prefs::read_prefs_file(shell.folders().config);
    if (!prefs) return;
    bool was_seen = prefs->inspiration.close_hint_seen;
    prefs->inspiration.close_hint_seen = true;
    // The hint counts as seen before it is shown. If reading or saving fails, nothing is shown and
    // a later close tries again.
    if (!prefs::save_prefs(shell.folders().config, *prefs)) return;
    first_time = !was_seen;
  }
  if (first_time)
    post_orb_notice(shell, OrbNotice{"灵感仍在运行，右键托盘图标可完全退出。", {}, false});
}

namespace {

bool has_switch(const std::vector<std::string>& args, std::string_view name) {
  // The first argument is the program itself and is skipped; the size check keeps begin() + 1
  // valid for an empty list.
  return args.size() >= 2 && std::find(args.begin() + 1, args.end(), name) != args.end();
}

// The inspiration module is on and the orb is shown or kept in the tray.
bool orb_wanted(const prefs::Prefs& prefs) {
  return prefs.module_on("inspiration") &&
         (prefs.inspiration.show_orb || prefs.inspiration.tray_only);
}

}  // namespace

std::expected<void, std::string> setup_hook(platform::Shell& shell,
                                            const std::vector<std::string>& args) {
  // A Runtime that is already registered is kept.
  if (!shell.try_state<Runtime>()) shell.manage(std::make_shared<Runtime>());
  auto inspiration = std::make_shared<inspiration::InspirationState>();
  inspiration->folder = shell.folders().data / "灵感";
  shell.manage(inspiration);
  // With nothing running yet there is nothing to save, so this start ends before a tray icon or
  // window is made.
  if (has_switch(args, "--quit")) {
    shell.exit(0);
    return {};
  }
  shell.manage(std::make_shared<session::OrbRefresh>(
      session::OrbRefresh{[](platform::Shell& s) { spawn_apply_inspiration_prefs(s); }}));
  if (auto tray = create_tray_icon(shell); !tray) return tray;
  auto& rt = shell.state<Runtime>();
  const prefs::Prefs prefs = prefs::load_prefs(shell.folders().config);
  // Set here because the first settings pass runs later on the pool, while exit and close events
  // already consult it.
  rt.active = orb_wanted(prefs);
  // A start at log-in brings up only the orb and the tray icon.
  if (!(rt.active.load() && has_switch(args, "--orb"))) {
    // "--orb" keeps the main window closed only if the orb is active; with the module off the
    // window opens, so the start is never invisible.
    if (auto opened = show_main_window(shell); !opened) return opened;
  }
  if (prefs.module_on("inspiration") && prefs.inspiration.show_orb) {
    if (auto made = create_orb_window(shell, prefs.inspiration); !made)
      return std::unexpected(orb_error_text(made.error()));
  }
  // This first pass reveals the tray icon, which was created hidden, and registers the hot keys.
  spawn_apply_inspiration_prefs(shell);
  (void)start_double_copy_listener(shell);
  return {};
}

void guard_window_close(platform::Shell& shell, platform::WindowEvent& event) {
  // A quit from any window goes the way of "--quit": the main page saves
  // what it holds and closes, then the orb, then the program ends.
  if (event.kind == platform::WindowEventKind::QuitRequested) {
    // The close is held back so that the main page can save; the quit goes on when its window is
    // destroyed.
    event.prevented = true;
    request_main_close(shell, true);
    return;
  }
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  if (event.label == "main") {
    event.prevented = true;
    request_main_close(shell, false);
  } else if (event.label == "orb") {
    // The orb is not closed here; its page is told and the window stays.
    event.prevented = true;
    (void)shell.emit("orb-close-requested", nullptr);
  }
}

void handle_run_event(platform::Shell& shell, platform::RunEvent& event) {
  using Kind = platform::RunEvent::Kind;
  switch (event.kind) {
    case Kind::Exit:
      session::close_current_book(shell, shell.state<session::AppState>());
      break;
    case Kind::ExitRequested:
      // Losing the last window must not end the program while the orb is active. A request that
      // carries an exit code goes through.
      if (!event.exit_code && shell.state<Runtime>().active.load()) event.prevented = true;
      break;
    case Kind::Window:
      if (event.window_label == "orb" &&
          event.window_event == platform::WindowEventKind::Destroyed) {
        forget_orb_page(shell.state<Runtime>());
        // The window the orb would give the focus back to lives no longer than the orb.
        shell.state<Runtime>().previous_foreground.store(0);
      }
      if (event.window_label == "main" &&
          event.window_event == platform::WindowEventKind::Destroyed) {
        auto& rt = shell.state<Runtime>();
        std::optional<bool> pending;
        {
          // Read and cleared under one lock, so a finished close leaves nothing behind for the
          // next one.
          std::lock_guard lock(rt.close_lock);
          pending = rt.close_pending;
          rt.close_pending.reset();
        }
        // A recording the settings page could not end would keep the
        // shortcuts off for good.
        if (rt.recording_shortcut.exchange(false)) spawn_apply_inspiration_prefs(shell);
        // A pending quit goes on to the orb's save. A plain close, or none on record, only brings
        // the hint, and only if the orb is active.
        if (pending.value_or(false)) {
          orb_save_before_exit(shell);
        } else if (rt.active.load()) {
          show_close_hint(shell);
        }
      }
      break;
    case Kind::Ready:
      break;
  }
}

void on_second_launch(platform::Shell& shell, std::vector<std::string> args, std::string) {
  // "--quit" wins over "--orb". An "--orb" launch while the orb is switched off falls through and
  // opens the main window.
  if (has_switch(args, "--quit")) {
    request_main_close(shell, true);
    return;
  }
  if (has_switch(args, "--orb") && orb_wanted(prefs::load_prefs(shell.folders().config))) {
    run_orb_action(shell, OrbAction::Show, std::nullopt);
    return;
  }
  spawn_open_in_main(shell, MainRoute::Open);
}

}  // namespace quillstead::orb
