// The two reads of the foreshadow registry, the whole book's and one
// chapter's; both hand out the registry session token that edits send back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "error/app_error.h"
#include "foreshadow/registry_view.h"
#include "lib/dispatch.h"
#include "session/app_state.h"

namespace quillstead::commands {

// The view of the open book, checked against the page's book and draft, with
// the book's registry session token (made on the first view that succeeds).
std::expected<foreshadow::RegistryView, AppError> open_registry_view(
    session::AppState& state, std::string_view book_path, std::int64_t active_draft_id,
    std::optional<std::int64_t> chapter);

void register_foreshadow_view_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
