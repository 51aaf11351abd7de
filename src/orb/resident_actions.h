// The orb's actions as the tray, the shortcuts and a second launch start
// them, and the orb window as the settings switch it: the narrow part of the
// action dispatcher and of the window routines that these callers need.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/shell.h"

namespace quillstead::orb {

// Action codes: 0 clipboard, 1 screen, 2 note, 3 open, 4 library,
// 5 settings, 6 hide, 7 show, 8 quit.
void run_orb_action(platform::Shell& shell, int code, std::optional<std::int64_t> id);

// Stores the orb's visibility in the settings, tells the main window and
// applies the settings again.
std::expected<void, std::string> emit_inspiration_prefs(platform::Shell& shell, bool show);

// The orb window, made when missing; and its removal.
std::expected<void, std::string> create_orb_window(platform::Shell& shell);
std::expected<void, std::string> show_orb_window(platform::Shell& shell);
std::expected<void, std::string> hide_orb_window(platform::Shell& shell);

}  // namespace quillstead::orb
