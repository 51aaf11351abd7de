// "script_quality": the quality reminders of the episodes the draft's last
// conversion wrote, less those the author ignored; "script_quality_ignore":
// ignores one by its key.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// The reminders of the draft as the command answers them: a JSON array,
// written as text. `conn` is the draft's file. Reads only.
std::expected<json::JsonText, AppError> script_quality_reminders(db::Connection& conn,
                                                                 std::int64_t draft_id);

void register_script_quality_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
