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

// Where the ball sits: stuck to the work area's left or right edge, or free.
enum class OrbEdge : std::uint8_t { Left, Free, Right };

// Where the orb window was last placed: the monitor (its key, scale factor
// and work area) and the ball's top-left corner, in physical pixels.
struct OrbPlacement {
  std::string monitor;
  double scale = 1.0;
  std::int32_t work_left = 0;
  std::int32_t work_top = 0;
  std::int32_t work_right = 0;
  std::int32_t work_bottom = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  OrbEdge edge = OrbEdge::Free;
};

struct Runtime {
  std::mutex mutex;
  // Under `mutex`: none until the orb window has been placed on a monitor.
  std::optional<OrbPlacement> placement;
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
