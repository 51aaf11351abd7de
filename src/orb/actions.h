// The orb's actions, shared by the orb page, the tray menu, the global
// shortcuts and a second launch, and the hand-over to the main window: a
// request the main page picks up after "inspiration-open" and acknowledges
// by its sequence, so that a newer request survives an older acknowledgement.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "orb/runtime.h"
#include "platform/shell.h"

namespace quillstead::orb {

// The codes travel inside the program; the names are the page's and the
// tray menu's.
enum class OrbAction : std::uint8_t {
  Clipboard = 0,
  Screen = 1,
  Note = 2,
  Open = 3,
  Library = 4,
  Settings = 5,
  Hide = 6,
  Show = 7,
  Quit = 8,
};

std::optional<OrbAction> orb_action_named(std::string_view name);
std::string_view orb_action_name(OrbAction action);
std::string_view main_route_name(MainRoute route);

// Runs `action` on the caller's thread; whatever waits for the shell or a
// window goes to the blocking pool. Failures become failure notices. Every
// action but "open" and "quit" does nothing while the inspiration module is off.
void run_orb_action(platform::Shell& shell, OrbAction action, std::optional<std::int64_t> id);

// Runs `step` on the main thread, where every window operation happens, and
// waits for it; from any other thread. A loop that has ended drops the step.
std::expected<void, std::string> on_main(
    platform::Shell& shell, std::function<std::expected<void, std::string>(platform::Shell&)> step);

// On the main thread: shows the main window, building it from its
// configuration when it is gone.
std::expected<void, std::string> show_main_window(platform::Shell& shell);

// Records the request (not for "open", which also drops the shortcut), shows
// the main window, building it from its configuration when it is gone, and
// emits "inspiration-open".
std::expected<void, std::string> open_main_at(platform::Shell& shell, MainRoute route,
                                              std::optional<std::int64_t> id,
                                              std::optional<std::string> shortcut);

// open_main_at on the blocking pool; a failure is posted as a failure notice.
void spawn_open_in_main(platform::Shell& shell, MainRoute route,
                        std::optional<std::int64_t> id = std::nullopt);

// The pending request as the main page reads it, and its acknowledgement:
// the request goes only when its sequence is the acknowledged one; the
// acknowledgement answers what is left.
std::optional<MainRequest> pending_main_request(Runtime& rt);
std::optional<MainRequest> acknowledge_main_request(Runtime& rt, std::uint64_t sequence);

// Stores whether the orb is shown (hiding keeps the tray icon), tells the
// main page and applies the settings again.
std::expected<void, AppError> emit_inspiration_prefs(platform::Shell& shell, bool show);

}  // namespace quillstead::orb
