// The tray, hot keys, log-in entry and copy keys of the headless shell, set
// and read by the tests: which combinations other programs hold, a press of
// one, a click on a tray item, and what the icon shows.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/resident.h"

namespace quillstead::platform::headless {

class FakeResident : public ResidentServices {
 public:
  explicit FakeResident(std::function<void(std::function<void()>)> post_main)
      : post_main_(std::move(post_main)) {}

  std::expected<void, std::string> create_tray(std::string tooltip,
                                               std::function<void(const std::string&)> menu_chosen,
                                               std::function<void()> activated) override;
  bool has_tray() const override;
  std::expected<void, std::string> set_tray_menu(std::vector<TrayItem> items) override;
  std::expected<void, std::string> set_tray_visible(bool visible) override;
  void set_tray_tooltip(std::string text) override;
  void notify(std::string title, std::string text) override;
  std::expected<void, std::string> register_hotkey(const HotKey& key,
                                                   std::function<void()> pressed) override;
  bool unregister_hotkey(const HotKey& key) override;
  std::expected<bool, std::string> autostart_enabled() override;
  std::expected<void, std::string> set_autostart(bool enabled) override;
  bool watch_copy_keys(std::function<void(CopyKeys)> changed) override;

  // ---- the tests' side ---------------------------------------------------
  struct Tray {
    bool exists = false;
    bool visible = false;
    std::string tooltip;
    std::vector<TrayItem> menu;
    int menus_installed = 0;
  };
  Tray tray() const;
  // Chooses the item with that text as a click would; false when the menu
  // has none. The handler runs on the loop.
  bool click_tray_item(const std::string& text);
  void click_tray_icon();
  // Combinations that other programs hold from now on.
  void set_taken(std::vector<HotKey> keys);
  // A press of a registered combination; false when none is registered.
  bool press(const HotKey& key);
  std::vector<HotKey> registered() const;
  // How often a hot key was registered or released so far.
  int registrations() const;
  int releases() const;
  // The log-in entry; with `failure` every change or look fails with it.
  bool autostart() const;
  void set_autostart_failure(std::optional<std::string> failure);
  // The copy keys as a keyboard would report them to the watcher.
  void copy_keys(CopyKeys keys);
  std::vector<std::pair<std::string, std::string>> notifications() const;

 private:
  std::function<void(std::function<void()>)> post_main_;
  mutable std::mutex mutex_;
  Tray tray_;
  std::function<void(const std::string&)> menu_chosen_;
  std::function<void()> activated_;
  std::map<std::uint32_t, std::pair<HotKey, std::function<void()>>> hotkeys_;
  std::set<std::uint32_t> taken_;
  int registrations_ = 0;
  int releases_ = 0;
  bool autostart_ = false;
  std::optional<std::string> autostart_failure_;
  std::function<void(CopyKeys)> copy_watcher_;
  std::vector<std::pair<std::string, std::string>> notifications_;
};

}  // namespace quillstead::platform::headless
