// The backup of the open book, as the commands and the book's retirement ask
// for it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.h"
#include "platform/folders.h"
#include "prefs/prefs.h"
#include "session/app_state.h"

namespace quillstead::session {

// Copies the open book when the rules allow: always with `force`, else only
// when backups are on and the book changed. `expected`: the path a command
// was given, which must be the open book. Holds book_slot throughout.
// Answers the new copy's path, or none when nothing was copied.
std::expected<std::optional<std::filesystem::path>, AppError> backup_open_book(
    const platform::Folders& folders, AppState& state, bool force,
    std::optional<std::string_view> expected);
// The same with the settings already read.
std::expected<std::optional<std::filesystem::path>, AppError> backup_open_book(
    const platform::Folders& folders, const prefs::Prefs& prefs, AppState& state, bool force,
    std::optional<std::string_view> expected);

}  // namespace quillstead::session
