// Saving a setting card whole: the page's complete new state of one card,
// checked against what the caller last saw of it, written in one transaction
// and answered as the card now stored.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_lore_save_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
