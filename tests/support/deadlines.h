// How long a test waits for an answer or an event that must come: only a hang
// reaches it, never a loaded machine or a sanitizer build. A test that waits
// for something that must not come names its own short window instead.
#pragma once

#include <chrono>

namespace quillstead::testing {

inline constexpr std::chrono::seconds kHangGuard{120};

}  // namespace quillstead::testing
