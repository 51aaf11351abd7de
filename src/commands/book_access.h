// The checks every command on the open book makes under the open-book lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "commands/app_state.h"
#include "error/app_error.h"

namespace quillstead::commands {

// The open book when it is the one the page names (paths compared part by
// part) and, when given, the page shows its current draft: NoBookOpen without
// a book, BookChanged otherwise. The caller holds book_slot.
std::expected<work::OpenBook*, AppError> checked_book(AppState& state, std::string_view book_path,
                                                      std::optional<std::int64_t> active_draft);

}  // namespace quillstead::commands
