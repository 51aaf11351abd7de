// The orb's life on the desktop outside its window: the tray icon and its
// menus, the three global shortcuts, the log-in entry, and the one routine
// that brings all of them (and the orb window) in line with the settings.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "orb/runtime.h"
#include "platform/shell.h"

namespace quillstead::orb {

// The actions with a global hot key, in the order they are registered, and
// the action code each press runs.
struct OrbShortcut {
  std::string_view action;
  int code;
};
inline constexpr OrbShortcut ORB_SHORTCUTS[] = {
    {"inspirationClipboard", 0},
    {"inspirationScreen", 1},
    {"inspirationNote", 2},
};

inline constexpr std::string_view kUnparsableShortcut = "这个组合键无法注册，请换一个。";
inline constexpr std::string_view kTakenShortcut = "这个组合被其他软件占用了，换一个吧。";
inline constexpr std::string_view kAutostartPrefix = "无法更新开机启动：";

// Builds the hidden tray icon with its two handlers. Once, at start-up.
std::expected<void, std::string> create_tray_icon(platform::Shell& shell);

// Brings the orb window, the tray, the hot keys and the log-in entry in line
// with the settings and sends "inspiration-status". Blocks while the event
// loop carries out its steps, so it never runs on that loop.
std::expected<void, std::string> apply_inspiration_prefs(platform::Shell& shell);
// The same on the blocking pool; a failure becomes a failure notice.
void spawn_apply_inspiration_prefs(platform::Shell& shell);

// The orb reports that it left its note or batch panel (its work saved). A
// hide that waited for that save is carried out now, so a failed or late
// save never leaves the orb shown against the settings.
void orb_left_panel(platform::Shell& shell);

// The status record {"bindings", "conflicts", "autostartError"}.
json::OrderedJson write_inspiration_status(const ApplyState& state);

// The tray's handlers: a chosen menu item and a left click on the icon.
void tray_menu_chosen(platform::Shell& shell, const std::string& id);
void tray_icon_activated(platform::Shell& shell);

}  // namespace quillstead::orb
