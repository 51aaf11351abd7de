// The text search in the open book's current draft as a command.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands::vidozod {

lib::CommandResult search_text(lib::CommandContext& ctx);

}  // namespace quillstead::commands::vidozod
