// The commands of the chapter write path around the editor: the snapshot
// history (listing and restore), ignoring a chapter's change, and the
// chapter save (commands/save_chapter.h).
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_writing_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
