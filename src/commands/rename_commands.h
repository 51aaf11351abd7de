// Renaming a card through the book: the paged preview of the old name's
// places, the apply of the ticked ones and the undo of an applied rename.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_rename_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
