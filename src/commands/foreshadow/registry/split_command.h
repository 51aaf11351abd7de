// Splitting one merged passage off a clue group (foreshadow_split_passage):
// the member clue that brought it becomes a clue of its own, without links
// or a due date.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_registry_split_command(lib::CommandTable& table);

}  // namespace quillstead::commands
