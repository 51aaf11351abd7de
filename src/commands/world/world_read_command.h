// The world board as the pages read it: the world page's editing context
// (document with its kept versions, cards, stamps, next id, draft), or the
// reduced view the card page uses to see what on the board still names a
// card (document without versions, cards, card stamp). Only reads.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_world_read_command(lib::CommandTable& table);

}  // namespace quillstead::commands
