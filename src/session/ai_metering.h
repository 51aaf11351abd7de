// The application's side of paid AI calls: metered clients that book into
// the materials slot of AppState, permit redemption for the open book, and
// the sessions of the streaming features and the companion.
//
// The credential store may block on the desktop's keyring, so the access is
// always resolved before the book lock or the key-state mutex is taken, and
// the resolved value is handed in; no lock is held across a model call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "error/app_error.h"
#include "llm/access.h"
#include "llm/metered_client.h"
#include "llm/provider.h"
#include "llm/sessions.h"
#include "platform/shell.h"
#include "session/app_state.h"
#include "work/open_book.h"

namespace quillstead::session {

// Wraps `inner` so that each paid call is booked in today's spend. The client
// does not keep the application state alive (it is held inside it, in the
// open book's sessions); calls made after the state is gone book nothing.
ai::llm::SharedProvider new_metered_client(platform::Shell& shell, ai::llm::SharedProvider inner);
// Where this application's metered clients book.
ai::llm::SpendMeter spend_meter(platform::Shell& shell);

// Where this application finds a key: its configuration folder (none when
// unknown), its credential store and the process environment.
ai::llm::AccessSources ai_access_sources(platform::Shell& shell);

// The settings' AI choice and the access as it resolves now, read without
// any lock held.
struct AiAccessNow {
  bool ai_enabled = true;
  ai::llm::Service chosen = ai::llm::Service::DeepSeek;
  std::optional<ai::llm::AiAccess> access;  // none: no key, or resolving failed
};
AiAccessNow read_ai_access_now(platform::Shell& shell);

// Spends permit `id` of `book` and answers the provider its key check
// verified. The caller holds the book lock; `current` is the access it
// resolved before taking that lock.
std::expected<ai::llm::SharedProvider, AppError> redeem_ai_permit(
    AppState& state, std::uint64_t id, const work::OpenBook& book,
    const std::optional<ai::llm::AiAccess>& current);

struct OpenedAiSession {
  ai::llm::Service provider = ai::llm::Service::DeepSeek;
  ai::llm::SharedProvider client;  // metered, on the provider's default model
};

// Redeems the permit for a streaming feature's session; refused while the
// day's spend cannot be booked. `requested` is the provider name the page
// believes chosen; `now` was read before the caller
// took the book lock, which it holds around this call and the following
// store_ai_session.
std::expected<OpenedAiSession, AppError> open_ai_session(platform::Shell& shell, AppState& state,
                                                         const work::OpenBook& book,
                                                         std::uint64_t permit,
                                                         std::string_view requested,
                                                         const AiAccessNow& now);

// Opens or keeps the companion session of the open book the page names,
// under the book lock: NoBookOpen, BookChanged, or "vu正在处理上一条消息"
// while a turn runs. On a failure the client is let go.
std::expected<ai::llm::VidozodBalance, AppError> register_vidozod_session(
    AppState& state, std::string_view book_path, std::int64_t active_draft,
    ai::llm::Service provider, ai::llm::SharedProvider client, bool reset);

}  // namespace quillstead::session
