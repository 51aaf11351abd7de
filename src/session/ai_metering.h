// The application's side of paid AI calls: metered clients that book into
// the materials slot of AppState, and permit redemption for the open book.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "ai/llm/access.h"
#include "ai/llm/provider.h"
#include "error/app_error.h"
#include "platform/shell.h"
#include "session/app_state.h"
#include "work/open_book.h"

namespace quillstead::session {

// Wraps `inner` so that each paid call is booked in today's spend. The client
// keeps the application state alive for as long as it lives.
ai::llm::SharedProvider new_metered_client(platform::Shell& shell, ai::llm::SharedProvider inner);

// Spends permit `id` of `book` and answers the provider its key check
// verified. The caller holds the book lock; `current` is the access it
// resolved before taking that lock, so no credential store is read while
// either lock is held (a key saved meanwhile empties the queue anyway).
std::expected<ai::llm::SharedProvider, AppError> redeem_ai_permit(
    AppState& state, std::uint64_t id, const work::OpenBook& book,
    const std::optional<ai::llm::AiAccess>& current);

}  // namespace quillstead::session
