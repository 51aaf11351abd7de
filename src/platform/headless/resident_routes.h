// The test host's side of the fake tray and hot keys: what the tray shows,
// a click on one of its items, combinations held by other programs, and a
// press of a combination.
#pragma once

#include <string>
#include <string_view>

#include "platform/headless/capture_routes.h"

namespace quillstead::platform::headless {

bool is_resident_route(std::string_view path);

//   GET  /ipc/test/tray     {"visible", "menu": [item texts, "-" for a separator]}
//   POST /ipc/test/tray     {"click": item text}, or {"click": null} for a left click on the icon
//   POST /ipc/test/hotkeys  {"taken": [shortcut texts]} or {"press": shortcut text}
// False when `path` is none of these.
bool serve_resident_route(HeadlessShell& shell, bool post, const std::string& path,
                          const std::string& body, RouteDone done);

}  // namespace quillstead::platform::headless
