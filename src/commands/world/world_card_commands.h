// The world board's edit of one place, faction, item or rule card: name,
// notes and aliases, the picked occurrences of the old name renamed in the
// chapters (or an earlier such rename undone), all in one transaction and
// guarded by the card as the page saw it.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_world_card_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
