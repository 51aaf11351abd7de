/*
 * Carries out the orb's actions and hands requests to the main window. run_orb_action picks the
 * path; work that may wait goes to the blocking pool, and steps that touch windows come back
 * through on_main. In the shared Runtime, state_lock guards the orb's mode, the note request and
 * the pending main request, while open_main_lock lets one opening finish before the next starts. A
 * request is stored first, then the window is shown, then the event is sent; the request stays
 * until its sequence is acknowledged or a newer one replaces it.
 */
#include "orb/actions.h"

#include <array>
#include <future>
#include <utility>

#include "orb/resident.h"
#include "orb/window.h"
#include "prefs/prefs.h"
#include "runtime/runtime.h"
#include "session/app_state.h"

namespace quillstead::orb {

namespace {

// Indexed by the OrbAction code in both directions, so the order here must match the enum: "note"
// at index 2 is OrbAction::Note.
constexpr std::array<std::string_view, 9> kActionNames = {
    "clipboard", "screen", "note", "open", "library", "settings", "hide", "show", "quit"};

bool module_on(platform::Shell& shell) {
  return prefs::load_prefs(shell.folders().config).module_on("inspiration");
}

void post_failure(platform::Shell& shell, const std::string& text) {
  post_orb_notice(shell, OrbNotice{text, std::nullopt, true});
}

// Runs `step` on the blocking pool while the shell still takes tasks.
template <class Step>
void on_pool(platform::Shell& shell, Step step) {
  // The hold moves into the job and lives as long as it does; without one the step is dropped
  // silently.
  auto hold = shell.hold_task();
  if (!hold) return;
  runtime::shared().spawn_blocking(
      [&shell, step = std::move(step), hold = std::move(hold)]() mutable { step(shell); });
}

}  // namespace

std::expected<void, std::string> on_main(
    platform::Shell& shell,
    std::function<std::expected<void, std::string>(platform::Shell&)> step) {
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto answer = done->get_future();
  shell.post_main(
      [&shell, done, step = std::move(step)]() mutable { done->set_value(step(shell)); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("窗口已关闭。"));
  }
}

namespace {

void run_capture(platform::Shell& shell, const char* kind) {
  on_pool(shell, [kind](platform::Shell& s) { (void)s.capture().run_capture_task(kind); });
}

void run_region_capture(platform::Shell& shell) {
  auto& rt = shell.state<Runtime>();
  // The exchange lets one region capture run at a time: a second call finds true and leaves. The
  // call that set the flag must also clear it when no hold is given, or later captures would be
  // refused.
  if (rt.region_capture_running.exchange(true)) return;
  auto hold = shell.hold_task();
  if (!hold) {
    rt.region_capture_running = false;
    return;
  }
  runtime::shared().spawn_blocking([&shell, &rt, hold = std::move(hold)] {
    (void)shell.capture().run_capture_task("screen");
    rt.region_capture_running = false;
  });
}

// Opens the quick note: the orb takes the request with its state.
void note_task(platform::Shell& shell) {
  auto prefs = prefs::load_prefs(shell.folders().config);
  if (!prefs.module_on("inspiration")) return;
  auto& rt = shell.state<Runtime>();
  {
    // Set before the window is made and the event is sent, so the request is already there when
    // the orb reads its state after either.
    std::lock_guard lock(rt.state_lock);
    rt.state.note_requested = true;
  }
  auto shown =
      on_main(shell, [&prefs, &rt](platform::Shell& s) -> std::expected<void, std::string> {
        if (auto made = create_orb_window(s, prefs.inspiration); !made)
          return std::unexpected(orb_error_text(made.error()));
        bool switched = false;
        {
          std::lock_guard lock(rt.state_lock);
          // The exchange gives back the old mode, so the window is placed only on a change to
          // Note; when the mode is Note already, it is only focused.
          switched = std::exchange(rt.state.mode, OrbMode::Note) != OrbMode::Note;
        }
        if (switched) {
          if (auto placed = show_orb_window(s); !placed)
            return std::unexpected(orb_error_text(placed.error()));
        }
        // The foreground window must be read before the focus moves, or it would be the orb
        // itself. When the orb is in front already, the window stored earlier is kept.
        auto orb = s.orb_window().native_window("orb");
        if (!orb) return std::unexpected(orb.error());
        // The focus goes back there when the note closes.
        if (auto front = s.orb_window().foreground(); front != *orb)
          rt.previous_foreground.store(front);
        (void)s.orb_window().focus("orb");
        return {};
      });
  if (!shown) return post_failure(shell, shown.error());
  (void)shell.emit_to("orb", "orb-state", nullptr);
}

void switch_orb(platform::Shell& shell, bool show) {
  if (auto done = emit_inspiration_prefs(shell, show); !done)
    post_failure(shell, done.error().text());
}

}  // namespace

std::expected<void, std::string> show_main_window(platform::Shell& shell) {
  if (!shell.has_window("main")) {
    const platform::WindowEntry* entry = shell.context().window("main");
    if (!entry) return std::unexpected(std::string("找不到主窗口配置。"));
    if (auto made = shell.create_window(*entry); !made) return made;
  }
  shell.show_window("main");
  return {};
}

std::optional<OrbAction> orb_action_named(std::string_view name) {
  for (std::size_t i = 0; i < kActionNames.size(); ++i)
    if (kActionNames[i] == name) return static_cast<OrbAction>(i);
  return std::nullopt;
}

std::string_view orb_action_name(OrbAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

std::string_view main_route_name(MainRoute route) {
  switch (route) {
    case MainRoute::Library:
      return "library";
    case MainRoute::Settings:
      return "settings";
    case MainRoute::Open:
      break;
  }
  return "open";
}

void run_orb_action(platform::Shell& shell, OrbAction action, std::optional<std::int64_t> id) {
  if (action == OrbAction::Open) return spawn_open_in_main(shell, MainRoute::Open);
  if (action == OrbAction::Quit) return request_main_close(shell, true);
  // Open and Quit were handled above, so they work with the module off; their cases below only
  // complete the switch.
  if (!module_on(shell)) return;
  switch (action) {
    case OrbAction::Clipboard:
      return run_capture(shell, "clipboard");
    case OrbAction::Screen:
      return run_region_capture(shell);
    case OrbAction::Note:
      return on_pool(shell, &note_task);
    case OrbAction::Library:
      return spawn_open_in_main(shell, MainRoute::Library, id);
    case OrbAction::Settings:
      return spawn_open_in_main(shell, MainRoute::Settings);
    case OrbAction::Hide:
    case OrbAction::Show:
      return switch_orb(shell, action == OrbAction::Show);
    case OrbAction::Open:
    case OrbAction::Quit:
      break;
  }
}

std::expected<void, std::string> open_main_at(platform::Shell& shell, MainRoute route,
                                              std::optional<std::int64_t> id,
                                              std::optional<std::string> shortcut) {
  auto& rt = shell.state<Runtime>();
  std::lock_guard opening(rt.open_main_lock);
  if (route != MainRoute::Open) {
    // Held only for the assignment: on_main below waits for the main thread, where the note step
    // takes the same lock, so keeping it would risk a deadlock. The sequence is raised before use:
    // with 4 stored, the new request gets 5 and overwrites one still unacknowledged.
    std::lock_guard lock(rt.state_lock);
    rt.state.request = MainRequest{route, id, std::move(shortcut), ++rt.state.request_sequence};
  }
  if (auto shown = on_main(shell, &show_main_window); !shown) return shown;
  (void)shell.emit("inspiration-open", nullptr);
  return {};
}

void spawn_open_in_main(platform::Shell& shell, MainRoute route, std::optional<std::int64_t> id) {
  on_pool(shell, [route, id](platform::Shell& s) {
    if (auto opened = open_main_at(s, route, id, std::nullopt); !opened)
      post_failure(s, opened.error());
  });
}

std::optional<MainRequest> pending_main_request(Runtime& rt) {
  std::lock_guard lock(rt.state_lock);
  return rt.state.request;
}

std::optional<MainRequest> acknowledge_main_request(Runtime& rt, std::uint64_t sequence) {
  std::lock_guard lock(rt.state_lock);
  auto& request = rt.state.request;
  // With 5 pending, acknowledging 4 changes nothing and returns request 5; acknowledging 5 clears
  // it and returns nothing.
  if (request && request->sequence == sequence) request.reset();
  return request;
}

std::expected<void, AppError> emit_inspiration_prefs(platform::Shell& shell, bool show) {
  {
    auto& app = shell.state<session::AppState>();
    // Held from the read to the save, so that another change made under this lock is not
    // overwritten with older settings. A failed read returns before anything is saved.
    std::lock_guard lock(app.prefs_lock);
    const auto& folder = shell.folders().config;
    if (folder.empty()) return std::unexpected(AppError::io("找不到存放设置的文件夹"));
    auto prefs = prefs::read_prefs_file(folder);
    if (!prefs) return std::unexpected(prefs.error());
    auto& orb = prefs->inspiration;
    // With the module off, or with neither flag set, the values stay as they are, though the file
    // is still saved and the event sent. Hiding sets tray_only so that this test passes again
    // later: show_orb and tray_only go from true, false to false, true, and the next show makes
    // them true, true.
    if (prefs->module_on("inspiration") && (orb.show_orb || orb.tray_only)) {
      orb.show_orb = show;
      if (!show) orb.tray_only = true;
    }
    if (auto saved = prefs::save_prefs(folder, *prefs); !saved)
      return std::unexpected(saved.error());
  }
  (void)shell.emit_to("main", "inspiration-prefs", nullptr);
  spawn_apply_inspiration_prefs(shell);
  return {};
}

}  // namespace quillstead::orb
