// The orb's managed state and the main window's side of the close and quit
// handshake: the window-event hook, the run-event callback, the second launch.
// The orb window itself (tray, shortcuts, clipboard) builds on this.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace quillstead::orb {

// The orb's layout modes, in their stored order.
enum class OrbMode : std::uint8_t { Compact, Hover, Menu, Recent, Batch, Note, Notice };

// What the last application of the inspiration settings left in place.
struct ApplyState {
  std::optional<std::string> autostart_error;
  std::map<std::string, std::string> bindings;   // action id -> shortcut text
  std::map<std::string, std::string> conflicts;  // action id -> why it is not registered
  std::map<std::string, std::string> applied;    // the wanted bindings of the last change
  std::map<std::string, platform::HotKey> registered;
  std::optional<bool> tray_menu_active;  // true: the full menu
};

struct Runtime {
  // Held for a whole application of the settings, before `mutex`.
  std::mutex apply_mutex;
  ApplyState apply_state;
  // Clipboard captures follow a double Ctrl+C.
  std::atomic<bool> double_copy{false};
  // The global shortcuts are off while the author records a new one.
  std::atomic<bool> recording_shortcut{false};
  std::atomic<bool> region_capture_running{false};

  std::mutex mutex;
  OrbMode mode = OrbMode::Compact;
  // The main window's close state: none, close only (false) or quit (true).
  std::optional<bool> pending_quit;
  std::atomic<bool> orb_active{false};
  std::atomic<bool> quit_started{false};
  std::atomic<bool> orb_listening{false};
  // A close of the main window is under way.
  std::atomic<bool> closing_main{false};
};

// Shows the main window, creating it from its configured entry when no window
// "main" exists.
std::expected<void, std::string> open_main_at(platform::Shell& shell);

// Shows and focuses the main window (recreating it) on a task of its own.
void spawn_open_in_main(platform::Shell& shell);

// Asks the main page to close itself; with quit and no main window, goes on
// to the orb's save at once.
void request_main_close(platform::Shell& shell, bool quit);

// The last step of a quit: the orb page saves, or the program exits.
void orb_save_before_exit(platform::Shell& shell);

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
