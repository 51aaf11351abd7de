/*
 * Fills the platform's AppContext with the constant settings the shell is built from. The command
 * grants start as two tables of module and command names, one per window label, which grant()
 * turns into a map from full command name to the labels that may call it. build_context() has no
 * failing path of its own, though its return type makes the caller handle an error text.
 */
#include "app/context.h"

#include <array>
#include <span>
#include <string_view>

namespace quillstead::app {

namespace {

using platform::CapabilityGrants;

// The initializer_list only points at its array of names and does not own it. That works because
// the entries are initialised in place in namespace-scope arrays, which gives the backing arrays
// the same lifetime; a ModuleGrant assigned from a braced list inside a function would be left
// dangling.
struct ModuleGrant {
  std::string_view module;
  std::initializer_list<std::string_view> commands;
};

// "main": the default core set, the dialogs and window destruction.
const ModuleGrant kMainGrants[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "theme",
      "title",
      "internal_toggle_maximize",
      "destroy"}},
    {"dialog", {"message", "open", "save"}},
};

// "orb": event subscription only.
const ModuleGrant kOrbGrants[] = {{"event", {"listen", "unlisten"}}};

// Module event and command listen become the key plugin:event|listen. After both calls in
// build_context() that key holds main, then orb, while plugin:event|emit holds only main. Labels
// are appended without a check for repeats, so a command listed twice in one table would carry its
// label twice.
void grant(CapabilityGrants& grants, std::span<const ModuleGrant> set, const char* label) {
  for (auto& m : set) {
    for (auto c : m.commands) {
      std::string name = "plugin:" + std::string(m.module) + "|" + std::string(c);
      grants[name].emplace_back(label);
    }
  }
}

}  // namespace

std::expected<platform::AppContext, std::string> build_context() {
  platform::AppContext ctx;
  ctx.identity = {
      .product_name = "砚川",
      .version = "0.2.0",
      .identifier = "com.quillstead.desktop",
      .package_name = "quillstead",
      .description = "砚川：辅助长篇小说写作的桌面应用",
  };
  platform::WindowEntry main;
  // The same label is passed to grant() below; the two strings have to stay equal for those grants
  // to belong to this window.
  main.label = "main";
  main.page = "index.html";
  main.title = "砚川";
  main.width = 1280;
  main.height = 820;
  main.min_width = 960;
  main.min_height = 640;
  main.create_at_start = false;
  main.shell_drag_drop = false;
  // This copies the entry, so a field set on main after this line would not reach the context.
  ctx.windows.push_back(main);

  // The story weave page runs in a frame of the main page: only our own pages
  // may be framed, and only by our own pages.
  ctx.content_security_policy =
      "default-src 'self'; img-src 'self' data: asset: http://asset.localhost; "
      "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
      "connect-src ipc: http://ipc.localhost; frame-src 'self'; frame-ancestors 'self'";
  ctx.asset_scope = "$APPDATA/灵感/图片/**";

  grant(ctx.grants, kMainGrants, "main");
  grant(ctx.grants, kOrbGrants, "orb");
  return ctx;
}

}  // namespace quillstead::app
