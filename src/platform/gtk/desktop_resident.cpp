/*
 * Puts the tray icon, notices, hot keys, copy keys and log-in start behind one ResidentServices
 * object. Changes to the tray run through on_main_ and wait for it, while a notice goes through
 * post_main_ and reports nothing back. create_tray must succeed before a menu or a visibility can
 * be set, and the icon stays passive until set_tray_visible(true). A chosen menu item comes back
 * as its id through the callback given to create_tray.
 */
#include "platform/gtk/desktop_resident.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <mutex>

#include "platform/autostart_entry.h"
#include "platform/gtk/x11_copy_keys.h"
#include "platform/gtk/x11_hotkeys.h"

namespace quillstead::platform::gtk {

namespace {

namespace fs = std::filesystem;

// The link names the running executable wherever it was started from. If it can't be read, the
// bare name is left for the log-in entry to use.
fs::path own_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("quillstead") : exe;
}

class DesktopResident : public ResidentServices {
 public:
  // hotkeys_ is made from the member post_main_, since the parameter has been moved from by then.
  // Members are initialised in the order of their declaration, so post_main_ must stay declared
  // before hotkeys_.
  DesktopResident(std::function<void(std::function<void()>)> on_main,
                  std::function<void(std::function<void()>)> post_main)
      : on_main_(std::move(on_main)),
        post_main_(std::move(post_main)),
        hotkeys_(make_x11_hotkeys(post_main_)),
        autostart_(AutostartEntry::default_file("quillstead"), own_program(), {"--orb"}) {}

  std::expected<void, std::string> create_tray(std::string tooltip,
                                               std::function<void(const std::string&)> menu_chosen,
                                               std::function<void()> activated) override {
    std::expected<void, std::string> out;
    // Capturing by reference relies on on_main_ returning after the closure has run; a queued call
    // would write to locals that are gone.
    on_main_([&] {
      if (indicator_) {
        out = std::unexpected(std::string("tray icon exists already"));
        return;
      }
      menu_chosen_ = std::move(menu_chosen);
      activated_ = std::move(activated);
      indicator_ = app_indicator_new("quillstead", "accessories-text-editor",
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      if (!indicator_) {
        out = std::unexpected(std::string("无法建立托盘图标"));
        return;
      }
      app_indicator_set_title(indicator_, tooltip.c_str());
      // An indicator shows only with a menu; an empty one stands until the
      // real one is installed.
      menu_ = GTK_MENU(gtk_menu_new());
      app_indicator_set_menu(indicator_, menu_);
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      // mutex_ covers tray_made_ alone, so has_tray() can answer from another thread without
      // waiting for the GTK loop. indicator_ and menu_ are used inside on_main_ closures instead.
      std::lock_guard lock(mutex_);
      tray_made_ = true;
    });
    return out;
  }

  bool has_tray() const override {
    std::lock_guard lock(mutex_);
    return tray_made_;
  }

  std::expected<void, std::string> set_tray_menu(std::vector<TrayItem> items) override {
    std::expected<void, std::string> out;
    on_main_([&] {
      if (!indicator_) {
        out = std::unexpected(std::string("no tray icon"));
        return;
      }
      GtkWidget* menu = gtk_menu_new();
      for (auto& item : items) {
        // An item with an empty id becomes a separator: its text is ignored and it can't be
        // chosen.
        GtkWidget* w = item.id.empty() ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_label(item.text.c_str());
        if (!item.id.empty()) {
          // The widget owns a copy of the id and frees it with g_free, because items is gone long
          // before the user picks an entry.
          g_object_set_data_full(G_OBJECT(w), "quillstead-id", g_strdup(item.id.c_str()), g_free);
          g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                             auto* me = static_cast<DesktopResident*>(self);
                             const char* id = static_cast<const char*>(
                                 g_object_get_data(G_OBJECT(mi), "quillstead-id"));
                             if (id && me->menu_chosen_) me->menu_chosen_(id);
                           }),
                           this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
      }
      gtk_widget_show_all(menu);
      menu_ = GTK_MENU(menu);
      app_indicator_set_menu(indicator_, menu_);
    });
    return out;
  }

  std::expected<void, std::string> set_tray_visible(bool visible) override {
    std::expected<void, std::string> out;
    on_main_([&] {
      if (!indicator_) {
        out = std::unexpected(std::string("no tray icon"));
        return;
      }
      app_indicator_set_status(
          indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    });
    return out;
  }

  void set_tray_tooltip(std::string text) override {
    on_main_([&] {
      if (indicator_) app_indicator_set_title(indicator_, text.c_str());
    });
  }

  void notify(std::string title, std::string text) override {
    // The closure owns both texts, as it may run after notify() has returned.
    post_main_([title = std::move(title), text = std::move(text)] {
      // libnotify is initialised by the first notice, and tried again by the next one if that
      // failed. Until it succeeds, notices are dropped silently.
      if (!notify_is_initted() && !notify_init("砚川")) return;
      NotifyNotification* n = notify_notification_new(title.c_str(), text.c_str(), nullptr);
      notify_notification_show(n, nullptr);
      g_object_unref(n);
    });
  }

  std::expected<void, std::string> register_hotkey(const HotKey& key,
                                                   std::function<void()> pressed) override {
    return hotkeys_->grab(key, std::move(pressed));
  }
  bool unregister_hotkey(const HotKey& key) override { return hotkeys_->ungrab(key); }

  std::expected<bool, std::string> autostart_enabled() override { return autostart_.enabled(); }
  std::expected<void, std::string> set_autostart(bool enabled) override {
    return enabled ? autostart_.enable() : autostart_.disable();
  }

  bool watch_copy_keys(std::function<void(CopyKeys)> changed) override {
    std::lock_guard lock(copy_mutex_);
    // The old watch ends before a new one starts, so two never run side by side. An empty callback
    // just stops watching and counts as success; otherwise the result tells whether the new watch
    // could be set up.
    copy_keys_.reset();
    if (!changed) return true;
    copy_keys_ = watch_x11_copy_keys(std::move(changed));
    return copy_keys_ != nullptr;
  }

 private:
  std::function<void(std::function<void()>)> on_main_;
  std::function<void(std::function<void()>)> post_main_;
  std::unique_ptr<X11HotKeys> hotkeys_;
  AutostartEntry autostart_;
  mutable std::mutex mutex_;
  bool tray_made_ = false;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;
  std::function<void(const std::string&)> menu_chosen_;
  std::function<void()> activated_;
  std::mutex copy_mutex_;
  std::unique_ptr<X11CopyKeys> copy_keys_;
};

}  // namespace

std::unique_ptr<ResidentServices> make_desktop_resident(
    std::function<void(std::function<void()>)> on_main,
    std::function<void(std::function<void()>)> post_main) {
  return std::make_unique<DesktopResident>(std::move(on_main), std::move(post_main));
}

}  // namespace quillstead::platform::gtk
