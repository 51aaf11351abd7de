// Renaming a reveal, and marking a selected passage as the reveal of a set
// of clues: foreshadow_rename_reveal and foreshadow_mark_reveal, both
// registry edits in the edit frame.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_registry_reveal_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
