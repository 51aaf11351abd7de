// The chapter numbering commands: preview the renames of the active draft's
// numbered titles, and write (or take back) such a list.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_numbering_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
