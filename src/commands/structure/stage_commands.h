// The author's stage edits of a chapter: save, hand back to the analysis,
// and the restore behind the editor's undo and redo.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_stage_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
