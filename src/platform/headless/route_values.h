// Values the test routes read and answer, shared by all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "platform/screen_rect.h"

namespace quillstead::platform::headless {

// {"ok": false, "error": why}, the body of a refused route call.
std::string route_failure(std::string_view why);

// A rectangle given as [left, top, right, bottom] in 32-bit integers.
std::optional<ScreenRect> read_screen_rect(const json::Json& v);

}  // namespace quillstead::platform::headless
