// The test host's side of the fake desktop: what the tests put on the
// clipboard, in front and on the screen, what the program wrote to the
// clipboard, and a capture run as a tray item or a shortcut would start it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/headless/headless_shell.h"

namespace quillstead::platform::headless {

bool is_capture_route(std::string_view path);

// The answer of a route: an HTTP status and a JSON body. On the loop thread.
using RouteDone = std::function<void(unsigned status, std::string body)>;

//   POST /ipc/test/clipboard  {"targets": {name: Base64}, "owner": {"exe", "title"}}
//   GET  /ipc/test/clipboard  the same of what the clipboard holds now
//   POST /ipc/test/foreground {"exe", "title"}
//   POST /ipc/test/screen     {"png": Base64 or null, "select": [x, y, w, h] or null}
//   POST /ipc/test/capture    {"kind": "clipboard" or "screen"}: the notice, or null
// False when `path` is none of these.
bool serve_capture_route(HeadlessShell& shell, bool post, const std::string& path,
                         const std::string& body, RouteDone done);

}  // namespace quillstead::platform::headless
