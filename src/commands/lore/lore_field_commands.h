// The card field commands of the card editor: one edit of a card's own text
// fields (add, rename, remove into the field trash, restore from it), and the
// names offered for a new line.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_lore_field_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
