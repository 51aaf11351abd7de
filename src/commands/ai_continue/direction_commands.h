// The direction bar's read of a chapter: people, planned relation turns,
// clues that need attention and what the chapter must not reach yet.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_direction_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
