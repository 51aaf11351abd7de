// "script_progress": how far the novel has been converted into the active
// screenplay draft, the chapters that can be converted next, and the
// settings the draft keeps from its last conversion.
#pragma once

#include <cstdint>
#include <expected>

#include "convert/run_state.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// `novel` is the book file (its draft 1), `draft` the screenplay draft's
// file. Reads only.
std::expected<convert::ConversionProgress, AppError> load_conversion_progress(
    db::Connection& novel, db::Connection& draft, std::int64_t draft_id);

lib::OrderedJson conversion_progress_json(const convert::ConversionProgress& progress);

void register_script_progress_command(lib::CommandTable& table);

}  // namespace quillstead::commands
