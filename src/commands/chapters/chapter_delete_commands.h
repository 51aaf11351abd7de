// Deleting and restoring chapters of the open book, and the list of dated
// settings that a deletion would touch.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_chapter_delete_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
