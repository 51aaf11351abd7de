// The world board as the pages read it: the world page's editing context
// (document with its kept versions, cards, stamps, next id, draft), or the
// reduced view the card page uses to see what on the board still names a
// card (document without versions, cards, card stamp); and, for a page that
// draws before it has them, the editing context without the kept versions'
// routes (world_read_board) and those routes apart (world_read_routes).
// Only reads.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_world_read_command(lib::CommandTable& table);

}  // namespace quillstead::commands
