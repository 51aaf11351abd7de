// What the shell needs before it can start: identity, configured windows, the
// page security policy, the asset scope and the per-window grants of the
// shell's built-in commands. Built once at start; constant afterwards.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillstead::platform {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
};

struct WindowEntry {
  std::string label;
  std::string page;  // an embedded page, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  double min_width = 0;
  double min_height = 0;
  bool create_at_start = false;
  bool shell_drag_drop = false;  // false: drops reach the page as web events
  bool centred = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
};

// A built-in command ("plugin:event|listen") and the window labels that may
// call it.
using CapabilityGrants = std::unordered_map<std::string, std::vector<std::string>>;

struct AppContext {
  Identity identity;
  std::vector<WindowEntry> windows;
  // The content-security policy of every page. The two local origins
  // "http://asset.localhost" and "http://ipc.localhost" stand for wherever the
  // shell serves the asset scheme and the bridge.
  std::string content_security_policy;
  // Local files pages may show through the asset scheme: a path pattern under
  // "$APPDATA" (the data folder).
  std::string asset_scope;
  CapabilityGrants grants;

  const WindowEntry* window(std::string_view label) const {
    for (auto& w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }
  bool granted(std::string_view command, std::string_view label) const {
    auto it = grants.find(std::string(command));
    if (it == grants.end()) return false;
    for (auto& l : it->second)
      if (l == label) return true;
    return false;
  }
};

}  // namespace quillstead::platform
