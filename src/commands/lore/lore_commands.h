// The setting card commands of the main window: the card list, one card read
// whole, and creating a card.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_lore_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
