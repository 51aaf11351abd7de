// The arc commands of the write page: the arc list, creating, editing,
// deleting and restoring arcs, and assigning chapters of the main draft.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_arc_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
