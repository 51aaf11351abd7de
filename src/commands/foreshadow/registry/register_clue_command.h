// Registering a selected passage as a clue of its own.
#pragma once

#include <cstdint>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// The clue the registry shows for the passage: the group that already holds
// its anchor, else a new clue (on a new anchor unless one stands for the
// passage). Joins the caller's transaction, else runs in one of its own.
std::expected<std::int64_t, AppError> register_passage_as_clue(
    db::Connection& conn, const foreshadow::SourceInput& passage);

// foreshadow_register_clue.
void register_register_clue_command(lib::CommandTable& table);

}  // namespace quillstead::commands
