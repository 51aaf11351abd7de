/*
 * Holds the tray, hot keys, log-in entry and notifications in memory behind one mutex. The program
 * registers handlers through the service methods, and the tests' methods set them off: each copies
 * the handler out under the lock and uses it only after the lock is released, so a handler may
 * call back into this object. Tray and hot key handlers travel through post_main_, while the copy
 * key watcher is called directly.
 */
#include "platform/headless/fake_resident.h"

namespace quillstead::platform::headless {

std::expected<void, std::string> FakeResident::create_tray(
    std::string tooltip, std::function<void(const std::string&)> menu_chosen,
    std::function<void()> activated) {
  std::lock_guard lock(mutex_);
  // A second tray is refused before anything is assigned, so the first one keeps its handlers and
  // menu.
  if (tray_.exists) return std::unexpected(std::string("tray icon exists already"));
  // A new tray starts hidden, with an empty menu and no menus installed; set_tray_visible() has to
  // show it.
  tray_ = Tray{true, false, std::move(tooltip), {}, 0};
  menu_chosen_ = std::move(menu_chosen);
  activated_ = std::move(activated);
  return {};
}

bool FakeResident::has_tray() const {
  std::lock_guard lock(mutex_);
  return tray_.exists;
}

std::expected<void, std::string> FakeResident::set_tray_menu(std::vector<TrayItem> items) {
  std::lock_guard lock(mutex_);
  if (!tray_.exists) return std::unexpected(std::string("no tray icon"));
  tray_.menu = std::move(items);
  ++tray_.menus_installed;
  return {};
}

std::expected<void, std::string> FakeResident::set_tray_visible(bool visible) {
  std::lock_guard lock(mutex_);
  if (!tray_.exists) return std::unexpected(std::string("no tray icon"));
  tray_.visible = visible;
  return {};
}

// Needs no tray, but text set before create_tray() is lost, since that replaces the whole Tray.
void FakeResident::set_tray_tooltip(std::string text) {
  std::lock_guard lock(mutex_);
  tray_.tooltip = std::move(text);
}

void FakeResident::notify(std::string title, std::string text) {
  std::lock_guard lock(mutex_);
  notifications_.emplace_back(std::move(title), std::move(text));
}

std::expected<void, std::string> FakeResident::register_hotkey(const HotKey& key,
                                                               std::function<void()> pressed) {
  std::lock_guard lock(mutex_);
  // Combinations are compared by id(). One this program has registered already is refused with the
  // same error as one in taken_, and the first handler stays.
  if (taken_.contains(key.id()) || hotkeys_.contains(key.id()))
    return std::unexpected(std::string("the combination is held by another program"));
  hotkeys_[key.id()] = {key, std::move(pressed)};
  ++registrations_;
  return {};
}

bool FakeResident::unregister_hotkey(const HotKey& key) {
  std::lock_guard lock(mutex_);
  // Counts the call even when the combination was not registered; the return value tells the two
  // apart.
  ++releases_;
  return hotkeys_.erase(key.id()) > 0;
}

std::expected<bool, std::string> FakeResident::autostart_enabled() {
  std::lock_guard lock(mutex_);
  // The failure stays until set_autostart_failure() gets nullopt. autostart() ignores it, so the
  // stored value can still be read meanwhile.
  if (autostart_failure_) return std::unexpected(*autostart_failure_);
  return autostart_;
}

std::expected<void, std::string> FakeResident::set_autostart(bool enabled) {
  std::lock_guard lock(mutex_);
  if (autostart_failure_) return std::unexpected(*autostart_failure_);
  autostart_ = enabled;
  return {};
}

bool FakeResident::watch_copy_keys(std::function<void(CopyKeys)> changed) {
  std::lock_guard lock(mutex_);
  // There is one watcher: a later call replaces the earlier one.
  copy_watcher_ = std::move(changed);
  return true;
}

FakeResident::Tray FakeResident::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

bool FakeResident::click_tray_item(const std::string& text) {
  std::function<void(const std::string&)> chosen;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (!tray_.exists) return false;
    // Items with an empty id cannot be chosen. The search does not stop at the first match, so of
    // two items with the same text the later one wins.
    for (auto& item : tray_.menu)
      if (!item.id.empty() && item.text == text) id = item.id;
    chosen = menu_chosen_;
  }
  if (id.empty() || !chosen) return false;
  // True means the handler was posted, not that it has run; the loop has to turn before its
  // effects can be seen.
  post_main_([chosen, id] { chosen(id); });
  return true;
}

void FakeResident::click_tray_icon() {
  std::function<void()> activated;
  {
    std::lock_guard lock(mutex_);
    activated = activated_;
  }
  if (activated) post_main_(activated);
}

void FakeResident::set_taken(std::vector<HotKey> keys) {
  // Replaces the earlier set instead of adding to it. Hot keys registered already stay registered
  // and can still be pressed.
  std::lock_guard lock(mutex_);
  taken_.clear();
  for (auto& k : keys) taken_.insert(k.id());
}

bool FakeResident::press(const HotKey& key) {
  std::function<void()> pressed;
  {
    std::lock_guard lock(mutex_);
    auto it = hotkeys_.find(key.id());
    if (it == hotkeys_.end()) return false;
    pressed = it->second.second;
  }
  post_main_(pressed);
  return true;
}

std::vector<HotKey> FakeResident::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<HotKey> out;
  // The order is that of the ids, not of registration.
  for (auto& [id, entry] : hotkeys_) out.push_back(entry.first);
  return out;
}

int FakeResident::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

int FakeResident::releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

bool FakeResident::autostart() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}

void FakeResident::set_autostart_failure(std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  autostart_failure_ = std::move(failure);
}

void FakeResident::copy_keys(CopyKeys keys) {
  std::function<void(CopyKeys)> watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = copy_watcher_;
  }
  // Runs on the calling thread before copy_keys() returns, unlike the posted tray and hot key
  // handlers.
  if (watcher) watcher(keys);
}

std::vector<std::pair<std::string, std::string>> FakeResident::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

}  // namespace quillstead::platform::headless
