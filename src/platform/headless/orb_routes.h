// The test host's side of the fake monitors and the orb window: which
// monitors there are, where the pointer is, and where the orb window shows.
#pragma once

#include <string>
#include <string_view>

#include "platform/headless/capture_routes.h"
#include "platform/headless/headless_shell.h"

namespace quillstead::platform::headless {

bool is_orb_route(std::string_view path);

//   POST /ipc/test/monitors [{"key", "bounds", "work", "scale"}] (rectangles
//        [left, top, right, bottom]; an empty key: a monitor without a name)
//        or {"cursor": [x, y]}
//   GET  /ipc/test/orb      {"visible", "bounds": [left, top, right, bottom] or null}
// False when `path` is neither.
bool serve_orb_route(HeadlessShell& shell, bool post, const std::string& path,
                     const std::string& body, RouteDone done);

}  // namespace quillstead::platform::headless
