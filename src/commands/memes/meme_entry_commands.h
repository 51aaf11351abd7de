// The author's changes to the meme catalogue: a book's meme level, hiding,
// deleting and restoring, editing and creating entries.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_meme_entry_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
