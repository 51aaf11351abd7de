// The test host's side of the orb's popups: what the spark window and the
// hint show, and the windows' rectangles and visibility they are placed by.
#pragma once

#include <string>
#include <string_view>

#include "platform/headless/capture_routes.h"

namespace quillstead::platform::headless {

bool is_popup_route(std::string_view path);

//   GET  /ipc/test/popups  what FakePopups::snapshot() says
//   POST /ipc/test/popups  {"bounds": {label: [left, top, right, bottom] or null},
//                           "hidden": {label: bool},
//                           "faults": {"make": bool, "present": bool}}
// False when `path` is neither.
bool serve_popup_route(HeadlessShell& shell, bool post, const std::string& path,
                       const std::string& body, RouteDone done);

}  // namespace quillstead::platform::headless
