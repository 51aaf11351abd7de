// The planners' drafts on the open book: read, save (recording the
// inspiration uses of the draft's main line) and delete.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_plan_draft_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
