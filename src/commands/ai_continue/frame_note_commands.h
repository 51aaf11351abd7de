// The editor's frame notes of a chapter: read, save, and the move and
// removal of notes whose frame is gone.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_frame_note_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
