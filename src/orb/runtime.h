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
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "json/writer.h"
#include "platform/shell.h"

namespace quillstead::orb {

enum class OrbEdge : std::uint8_t { Left, Free, Right };
std::string_view edge_text(OrbEdge edge);
// None for a text other than "left", "free" or "right".
std::optional<OrbEdge> edge_from_text(std::string_view text);

// The orb's layout modes in their stored order.
enum class OrbMode : std::uint8_t { Compact, Hover, Menu, Recent, Batch, Note, Notice };
inline constexpr std::string_view kOrbModeNames[] = {"compact", "hover", "menu",  "recent",
                                                     "batch",   "note",  "notice"};
std::string_view mode_name(OrbMode mode);
std::optional<OrbMode> mode_from_name(std::string_view name);
inline bool is_panel_mode(OrbMode mode) { return mode >= OrbMode::Menu; }

// Where the orb window was last placed: its monitor (key, scale, work area in
// physical pixels, right and bottom just outside), the ball's top-left corner
// and its edge.
struct OrbPlacement {
  std::string monitor;
  double scale = 1.0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  OrbEdge edge = OrbEdge::Free;
  friend bool operator==(const OrbPlacement&, const OrbPlacement&) = default;
};

struct OrbNotice {
  std::string text;
  std::optional<std::int64_t> id;
  bool failure = false;
};
// {"text", "id", "failure"} in this order.
json::OrderedJson notice_json(const OrbNotice& notice);

enum class MainRoute : std::uint8_t { Open, Library, Settings };
struct MainRequest {
  MainRoute route = MainRoute::Open;
  std::optional<std::int64_t> id;
  std::optional<std::string> shortcut;
  std::uint64_t sequence = 0;
};

// The error of the orb's operations: an application error, a fixed text, or
// the shell's own description.
struct OrbError {
  enum class Kind : std::uint8_t { App, Message, Shell };
  Kind kind = Kind::Message;
  std::string text;  // Message and Shell: as shown
  std::optional<AppError> app;

  static OrbError message(std::string text) { return {Kind::Message, std::move(text), {}}; }
  static OrbError shell(std::string text) { return {Kind::Shell, std::move(text), {}}; }
  static OrbError from_app(AppError error) { return {Kind::App, {}, std::move(error)}; }
};
std::string orb_error_text(const OrbError& error);

// What the orb's settings last applied: tray, shortcuts, autostart.
struct ApplyState {
  std::optional<std::string> autostart_error;
  std::map<std::string, std::string> bindings;
  std::map<std::string, std::string> conflicts;
  std::map<std::string, std::string> applied;
  std::map<std::string, platform::HotKey> registered;
  std::optional<bool> tray_menu_active;
};

// The orb's short-lived state, behind the state lock.
struct OrbState {
  std::optional<MainRequest> request;
  std::uint64_t request_sequence = 0;
  std::vector<OrbNotice> notices;
  bool note_requested = false;
  std::optional<OrbPlacement> placement;
  OrbMode mode = OrbMode::Compact;
  std::optional<double> layout_height;
  // A notice laid out with its measured height (the receipt).
  bool receipt_shown = false;
  std::optional<std::pair<double, double>> drag_offset;
};

// Locks in this order: apply_lock, window_lock, state_lock; open_main_lock
// before state_lock. The state and close locks are never held while another
// is taken.
struct Runtime {
  std::mutex apply_lock;
  ApplyState apply_state;

  std::mutex state_lock;
  OrbState state;

  std::mutex open_main_lock;
  std::mutex window_lock;

  std::atomic<bool> active{false};
  std::atomic<bool> double_copy{false};
  std::atomic<bool> region_capture_running{false};
  std::atomic<bool> exit_save_pending{false};
  std::atomic<bool> orb_ready{false};
  std::atomic<bool> main_closing{false};
  std::atomic<bool> recording_shortcut{false};

  std::mutex close_lock;
  // The main window's close: none, close only (false) or quit (true).
  std::optional<bool> close_pending;

  // The window in front before the orb took the focus (0: none).
  std::atomic<std::uint64_t> previous_foreground{0};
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

// Queues the notice for the orb page when the orb window exists (creating
// it for a failure while the orb features are on), else shows it on the tray
// icon and, for a failure, in the main window. Never fails.
void post_orb_notice(platform::Shell& shell, const OrbNotice& notice);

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
