#include "orb/runtime.h"

#include <algorithm>
#include <memory>

#include "inspiration/state.h"
#include "orb/double_copy.h"
#include "orb/resident.h"
#include "orb/resident_actions.h"
#include "prefs/prefs.h"
#include "runtime/runtime.h"
#include "session/app_state.h"
#include "session/book_stop.h"
#include "session/orb_refresh.h"

namespace quillstead::orb {

std::expected<void, std::string> open_main_at(platform::Shell& shell) {
  if (!shell.has_window("main")) {
    const platform::WindowEntry* entry = shell.context().window("main");
    if (!entry) return std::unexpected(std::string("找不到主窗口配置。"));
    if (auto made = shell.create_window(*entry); !made) return made;
  }
  shell.show_window("main");
  return {};
}

void spawn_open_in_main(platform::Shell& shell) {
  auto hold = shell.hold_task();
  if (!hold) return;
  runtime::shared().spawn([&shell, hold = std::move(hold)] {
    shell.post_main([&shell] { (void)open_main_at(shell); });
  });
}

void request_main_close(platform::Shell& shell, bool quit) {
  auto& rt = shell.state<Runtime>();
  {
    std::lock_guard lock(rt.mutex);
    if (quit) {
      rt.pending_quit = true;
    } else if (!rt.pending_quit) {
      rt.pending_quit = false;
    }
  }
  if (shell.has_window("main")) {
    if (quit) shell.show_window("main");
    (void)shell.emit("quillstead:close-main", nullptr);
  } else if (quit) {
    orb_save_before_exit(shell);
  }
}

void orb_save_before_exit(platform::Shell& shell) {
  auto& rt = shell.state<Runtime>();
  if (rt.quit_started.exchange(true)) return;  // a quit is already under way
  if (shell.has_window("orb") && rt.orb_listening.load()) {
    if (shell.emit("orb-save-before-exit", nullptr)) return;  // the orb page answers
  }
  shell.exit(0);
}

void post_orb_notice(platform::Shell& shell, const std::string& text) {
  (void)shell.emit("inspiration-notice", platform::Json{{"text", text}});
}

void post_orb_notice(platform::Shell& shell, const std::string& text,
                     std::optional<std::int64_t> id, bool failure) {
  platform::OrderedJson notice = platform::OrderedJson::object();
  notice["id"] = id ? platform::OrderedJson(*id) : platform::OrderedJson(nullptr);
  notice["text"] = text;
  notice["failure"] = failure;
  (void)shell.emit("inspiration-notice", notice);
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
    if (!prefs::save_prefs(shell.folders().config, *prefs)) return;
    first_time = !was_seen;
  }
  if (first_time) post_orb_notice(shell, "灵感仍在运行，右键托盘图标可完全退出。");
}

namespace {

bool has_switch(const std::vector<std::string>& args, std::string_view name) {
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
  if (!shell.try_state<Runtime>()) shell.manage(std::make_shared<Runtime>());
  auto inspiration = std::make_shared<inspiration::InspirationState>();
  inspiration->folder = shell.folders().data / "灵感";
  shell.manage(inspiration);
  if (has_switch(args, "--quit")) {
    shell.exit(0);
    return {};
  }
  shell.manage(std::make_shared<session::OrbRefresh>(
      session::OrbRefresh{[](platform::Shell& s) { spawn_apply_inspiration_prefs(s); }}));
  if (auto tray = create_tray_icon(shell); !tray) return tray;
  auto& rt = shell.state<Runtime>();
  const prefs::Prefs prefs = prefs::load_prefs(shell.folders().config);
  rt.orb_active = orb_wanted(prefs);
  // A start at log-in brings up only the orb and the tray icon.
  if (!(rt.orb_active.load() && has_switch(args, "--orb"))) {
    if (auto opened = open_main_at(shell); !opened) return opened;
  }
  if (prefs.module_on("inspiration") && prefs.inspiration.show_orb) {
    if (auto made = create_orb_window(shell); !made) return made;
  }
  spawn_apply_inspiration_prefs(shell);
  (void)start_double_copy_listener(shell);
  return {};
}

void guard_window_close(platform::Shell& shell, platform::WindowEvent& event) {
  // A quit from any window goes the way of "--quit": the main page saves
  // what it holds and closes, then the orb, then the program ends.
  if (event.kind == platform::WindowEventKind::QuitRequested) {
    event.prevented = true;
    request_main_close(shell, true);
    return;
  }
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  if (event.label == "main") {
    event.prevented = true;
    request_main_close(shell, false);
  } else if (event.label == "orb") {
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
      if (!event.exit_code && shell.state<Runtime>().orb_active.load()) event.prevented = true;
      break;
    case Kind::Window:
      if (event.window_label == "main" &&
          event.window_event == platform::WindowEventKind::Destroyed) {
        auto& rt = shell.state<Runtime>();
        std::optional<bool> pending;
        {
          std::lock_guard lock(rt.mutex);
          pending = rt.pending_quit;
          rt.pending_quit.reset();
        }
        // A recording the settings page could not end would keep the
        // shortcuts off for good.
        if (rt.recording_shortcut.exchange(false)) spawn_apply_inspiration_prefs(shell);
        if (pending.value_or(false)) {
          orb_save_before_exit(shell);
        } else if (rt.orb_active.load()) {
          show_close_hint(shell);
        }
      }
      break;
    case Kind::Ready:
      break;
  }
}

void on_second_launch(platform::Shell& shell, std::vector<std::string> args, std::string) {
  if (has_switch(args, "--quit")) {
    request_main_close(shell, true);
    return;
  }
  if (has_switch(args, "--orb") && orb_wanted(prefs::load_prefs(shell.folders().config))) {
    run_orb_action(shell, 7, std::nullopt);
    return;
  }
  spawn_open_in_main(shell);
}

}  // namespace quillstead::orb
