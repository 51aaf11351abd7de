// The review of arc proposals: the open proposals grouped by neighbouring
// chapters, the decision on some of them, and the reopening behind its undo.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_arc_proposal_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
