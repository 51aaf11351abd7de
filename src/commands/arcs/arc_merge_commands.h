// Merging arcs and its undo, deleting or restoring several arcs at once, and
// the first mention of a card among chosen chapters.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_arc_merge_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
