// What keeps the program on the desktop beside its windows: the tray icon
// with its menu, global hot keys, the entry that starts the program at
// log-in, and the copy keys pressed in any program. Implemented by the X11
// desktop in platform/gtk and by fakes in platform/headless. Every call is
// thread-safe; an implementation that needs its event loop for a call
// carries it out there and waits, so none may be called from that loop
// while it waits for something else.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::platform {

// A shortcut text parsed: its modifiers and its one key, named as the
// settings write them ("C", "F5", "Space", "ArrowLeft").
struct HotKey {
  enum Modifier : std::uint8_t { Ctrl = 1, Alt = 2, Shift = 4, Meta = 8 };
  std::uint8_t modifiers = 0;
  std::string key;
  // Equal for equal combinations, however the text spelled them.
  std::uint32_t id() const;
  friend bool operator==(const HotKey&, const HotKey&) = default;
};

// "Ctrl+Alt+Shift+C": modifiers in any order, each at most once, then the
// key. Upper- and lower-case letters name the same key. None for anything
// else.
std::optional<HotKey> parse_hotkey(std::string_view text);

// One line of the tray menu; an empty id is a separator.
struct TrayItem {
  std::string id;
  std::string text;
  friend bool operator==(const TrayItem&, const TrayItem&) = default;
};

// The copy keys as the double-copy listener needs them: whether Ctrl and C
// are both down, and whether Alt, Shift or a logo key is down with them.
struct CopyKeys {
  bool ctrl_c = false;
  bool other_modifier = false;
};

class ResidentServices {
 public:
  virtual ~ResidentServices() = default;

  // ---- tray ---------------------------------------------------------------
  // Builds the one icon, hidden and without a menu. `menu_chosen` gets the
  // id of a chosen item, `activated` a left click; both on the event loop.
  virtual std::expected<void, std::string> create_tray(
      std::string tooltip, std::function<void(const std::string& id)> menu_chosen,
      std::function<void()> activated) = 0;
  virtual bool has_tray() const = 0;
  virtual std::expected<void, std::string> set_tray_menu(std::vector<TrayItem> items) = 0;
  virtual std::expected<void, std::string> set_tray_visible(bool visible) = 0;
  virtual void set_tray_tooltip(std::string text) = 0;
  // A desktop notification with the given text; dropped when there is none.
  virtual void notify(std::string title, std::string text) = 0;

  // ---- global hot keys ----------------------------------------------------
  // `pressed` runs on the event loop at every press. The failure says why,
  // most often that another program holds the combination.
  virtual std::expected<void, std::string> register_hotkey(const HotKey& key,
                                                           std::function<void()> pressed) = 0;
  virtual bool unregister_hotkey(const HotKey& key) = 0;

  // ---- start at log-in ----------------------------------------------------
  virtual std::expected<bool, std::string> autostart_enabled() = 0;
  virtual std::expected<void, std::string> set_autostart(bool enabled) = 0;

  // ---- copy keys ----------------------------------------------------------
  // Calls `changed` on a thread of the implementation's own whenever the
  // state of the copy keys changes; an empty function stops it. False when
  // this desktop cannot watch keys of other programs.
  virtual bool watch_copy_keys(std::function<void(CopyKeys)> changed) = 0;
};

}  // namespace quillstead::platform
