// The commands that move setting cards in the hierarchy and into other
// types, and the undo of such a move from the record the page kept.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_entity_move_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
