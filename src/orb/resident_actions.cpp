/*
 * Carries out the numbered orb actions and makes or removes the orb window. Captures and notes go
 * to the blocking pool, so the caller returns at once. Showing and hiding only rewrite the
 * preferences file and then start a settings pass, which is what changes the window.
 */
#include "orb/resident_actions.h"

#include "orb/resident.h"
#include "orb/runtime.h"
#include "prefs/prefs.h"
#include "runtime/runtime.h"
#include "session/app_state.h"

namespace quillstead::orb {

namespace {

// A capture of `kind` on the blocking pool; `done` runs after it.
void spawn_capture(platform::Shell& shell, std::string kind, std::function<void()> done = {}) {
  auto hold = shell.hold_task();
  // done must run even if no task can start: for a screen capture the running flag is already set,
  // and leaving it set would turn away every later one.
  if (!hold) {
    if (done) done();
    return;
  }
  runtime::shared().spawn_blocking(
      [&shell, kind = std::move(kind), done = std::move(done), hold = std::move(hold)] {
        (void)shell.capture().run_capture_task(kind);
        // Runs whatever the capture returned, since its result is discarded above.
        if (done) done();
      });
}

void spawn_note(platform::Shell& shell) {
  auto hold = shell.hold_task();
  if (!hold) return;
  runtime::shared().spawn_blocking([&shell, hold = std::move(hold)] {
    // The window has to exist before the mode changes and the event is sent to it.
    if (auto made = create_orb_window(shell); !made) {
      post_orb_notice(shell, made.error(), std::nullopt, true);
      return;
    }
    {
      auto& rt = shell.state<Runtime>();
      std::lock_guard lock(rt.mutex);
      rt.mode = OrbMode::Note;
    }
    (void)shell.emit_to("orb", "orb-state", nullptr);
  });
}

}  // namespace

void run_orb_action(platform::Shell& shell, int code, std::optional<std::int64_t>) {
  if (code == 3) return spawn_open_in_main(shell);
  if (code == 8) return request_main_close(shell, true);
  // Open and quit were handled above, so they still work with the module off; everything below
  // needs it on.
  if (!prefs::load_prefs(shell.folders().config).module_on("inspiration")) return;
  auto& rt = shell.state<Runtime>();
  switch (code) {
    case 0:
      return spawn_capture(shell, "clipboard");
    case 1:
      // The exchange tests and sets in one step, so a second press during a capture returns
      // without starting another. apply_orb_window reads the same flag and leaves the orb alone
      // meanwhile.
      if (rt.region_capture_running.exchange(true)) return;
      return spawn_capture(shell, "screen", [&rt] { rt.region_capture_running = false; });
    case 2:
      return spawn_note(shell);
    case 4:
    case 5:
      return spawn_open_in_main(shell);
    case 6:
    case 7:
      // Code 7 passes true and shows the orb; code 6 passes false and hides it.
      if (auto saved = emit_inspiration_prefs(shell, code == 7); !saved)
        post_orb_notice(shell, saved.error(), std::nullopt, true);
      return;
    default:
      return;
  }
}

std::expected<void, std::string> emit_inspiration_prefs(platform::Shell& shell, bool show) {
  auto& state = shell.state<session::AppState>();
  {
    // Covers both reading and saving, so another change made under this lock cannot be overwritten
    // with older values.
    std::lock_guard lock(state.prefs_lock);
    auto prefs = prefs::read_prefs_file(shell.folders().config);
    if (!prefs) return std::unexpected(prefs.error().text());
    auto& insp = prefs->inspiration;
    // Visibility changes only while the orb is shown or kept in the tray. Hiding turns tray_only
    // on, so show_orb true and tray_only false become false and true, and the orb stays active.
    if (prefs->module_on("inspiration") && (insp.show_orb || insp.tray_only)) {
      insp.show_orb = show;
      if (!show) insp.tray_only = true;
    }
    if (auto saved = prefs::save_prefs(shell.folders().config, *prefs); !saved)
      return std::unexpected(saved.error().text());
  }
  (void)shell.emit_to("main", "inspiration-prefs", nullptr);
  spawn_apply_inspiration_prefs(shell);
  return {};
}

std::expected<void, std::string> create_orb_window(platform::Shell& shell) {
  if (shell.has_window("orb")) return {};
  // An entry configured for "orb" wins over the built-in one below, a frameless 56 by 56 window
  // that takes no focus.
  if (const platform::WindowEntry* entry = shell.context().window("orb"))
    return shell.create_window(*entry);
  platform::WindowEntry orb;
  orb.label = "orb";
  orb.page = "orb.html";
  orb.title = "砚川灵感球";
  orb.width = 56;
  orb.height = 56;
  orb.resizable = orb.maximizable = orb.minimizable = false;
  orb.decorations = false;
  orb.focus = false;
  orb.always_on_top = true;
  orb.skip_taskbar = true;
  orb.transparent = true;
  return shell.create_window(orb);
}

// Only checks that the window exists; nothing is made here.
std::expected<void, std::string> show_orb_window(platform::Shell& shell) {
  if (!shell.has_window("orb")) return std::unexpected(std::string("找不到灵感球窗口。"));
  return {};
}

std::expected<void, std::string> hide_orb_window(platform::Shell& shell) {
  // Hiding destroys the window, so the next show has to create it again.
  shell.destroy_window("orb");
  return {};
}

}  // namespace quillstead::orb
