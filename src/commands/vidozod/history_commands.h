// The companion's saved conversations as commands: each names the open book,
// and both work under the book lock from the check to the rename.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands::vidozod {

lib::CommandResult vidozod_history_read(lib::CommandContext& ctx);
lib::CommandResult vidozod_history_save(lib::CommandContext& ctx);

}  // namespace quillstead::commands::vidozod
