// The event every window hears when the open book or its current draft
// changes ("open-book-changed"): a page still showing the former one stops
// taking typing at once instead of learning of it from a refused save.
#pragma once

#include <string_view>

#include "platform/shell.h"
#include "session/app_state.h"

namespace quillstead::session {

inline constexpr std::string_view kOpenBookChanged = "open-book-changed";

// {"bookPath", "draftId"} of the book open now, both null with none. Takes
// book_slot itself, so the caller must not hold it.
void emit_open_book_changed(platform::Shell& shell, AppState& state);

}  // namespace quillstead::session
