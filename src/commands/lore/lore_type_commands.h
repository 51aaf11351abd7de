// The card commands that move a card without editing it: its parent, its
// type (with the undo of a type change), and its soft deletion and restore.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_lore_type_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
