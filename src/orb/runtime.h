// The orb's managed state and the main window's side of the close and quit
// handshake: the window-event hook, the run-event callback, the second launch.
// The orb window itself (tray, shortcuts, clipboard) builds on this.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace quillstead::orb {

// Where the main window is to go when it next looks (see open_main_at).
enum class MainRoute : std::uint8_t { Open = 0, Library = 1, Settings = 2 };

struct MainRequest {
  MainRoute route = MainRoute::Open;
  std::optional<std::int64_t> id;
  std::optional<std::string> shortcut;
  std::uint64_t sequence = 0;
};

struct Runtime {
  // Guards the request for the main window, its counter and the note flag;
  // held only to copy or swap.
  std::mutex state_mutex;
  std::optional<MainRequest> request;
  std::uint64_t request_sequence = 0;
  bool note_requested = false;
  // Held for the whole of open_main_at, so the window is built once.
  std::mutex open_main_lock;
  // One region capture at a time.
  std::atomic<bool> region_capture_running{false};

  // The close lock: guards only pending_quit.
  std::mutex mutex;
  // The main window's close state: none, close only (false) or quit (true).
  std::optional<bool> pending_quit;
  std::atomic<bool> orb_active{false};
  std::atomic<bool> quit_started{false};
  std::atomic<bool> orb_listening{false};
  // A close of the main window is under way.
  std::atomic<bool> closing_main{false};
};

// Asks the main page to close itself; with quit and no main window, goes on
// to the orb's save at once.
void request_main_close(platform::Shell& shell, bool quit);

// The last step of a quit: the orb page saves, or the program exits.
void orb_save_before_exit(platform::Shell& shell);

// The orb page is gone: the exit no longer waits for it.
void forget_orb_page(Runtime& rt);
// The orb page has (re)loaded and listens.
void orb_page_listening(Runtime& rt);

// Shows a notice in the orb when it exists, else to the main page.
void post_orb_notice(platform::Shell& shell, const std::string& text);
// A capture's notice: the new item (none on a failure), the text, and
// whether it failed.
void post_orb_notice(platform::Shell& shell, const std::string& text,
                     std::optional<std::int64_t> id, bool failure);

// After the main window closed while the orb runs: says once (ever) how to
// quit fully, remembered in the preferences.
void show_close_hint(platform::Shell& shell);

// Run once after the application is built: registers the orb's state and
// opens the main window unless the process was started with "--orb".
std::expected<void, std::string> setup_hook(platform::Shell& shell,
                                            const std::vector<std::string>& args);

void guard_window_close(platform::Shell& shell, platform::WindowEvent& event);
void handle_run_event(platform::Shell& shell, platform::RunEvent& event);
void on_second_launch(platform::Shell& shell, std::vector<std::string> args, std::string cwd);

}  // namespace quillstead::orb
