#include "orb/runtime.h"

#include <algorithm>
#include <memory>

#include "inspiration/state.h"
#include "orb/actions.h"
#include "prefs/prefs.h"
#include "runtime/runtime.h"
#include "session/app_state.h"
#include "session/book_stop.h"

namespace quillstead::orb {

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

void forget_orb_page(Runtime& rt) {
  rt.orb_listening = false;
  // A save the page was asked for will never be answered.
  rt.quit_started = false;
}

void orb_page_listening(Runtime& rt) {
  // A page that starts again has lost any save it was asked for; a later
  // quit must be able to ask again.
  rt.quit_started = false;
  rt.orb_listening = true;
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

std::expected<void, std::string> setup_hook(platform::Shell& shell,
                                            const std::vector<std::string>& args) {
  shell.manage(std::make_shared<Runtime>());
  auto inspiration = std::make_shared<inspiration::InspirationState>();
  inspiration->folder = shell.folders().data / "灵感";
  shell.manage(inspiration);
  bool orb_start = std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(),
                             "--orb") != args.end();
  if (!orb_start) {
    if (auto opened = show_main_window(shell); !opened) return opened;
  }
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
      if (event.window_label == "orb" &&
          event.window_event == platform::WindowEventKind::Destroyed) {
        forget_orb_page(shell.state<Runtime>());
      }
      if (event.window_label == "main" &&
          event.window_event == platform::WindowEventKind::Destroyed) {
        auto& rt = shell.state<Runtime>();
        std::optional<bool> pending;
        {
          std::lock_guard lock(rt.mutex);
          pending = rt.pending_quit;
          rt.pending_quit.reset();
        }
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
  bool quit = args.size() >= 2 && std::find(args.begin() + 1, args.end(), "--quit") != args.end();
  if (quit) {
    request_main_close(shell, true);
    return;
  }
  // "--orb" shows the main window until the orb window exists.
  spawn_open_in_main(shell, MainRoute::Open);
}

}  // namespace quillstead::orb
