// Before generated text goes into a chapter: check that the stored text is
// the editor's, keep it as a snapshot, and answer the stage baseline the
// adopting save starts its stage edit from.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_continue_snapshot_command(lib::CommandTable& table);

}  // namespace quillstead::commands
