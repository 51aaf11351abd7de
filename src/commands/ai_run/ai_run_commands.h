// The commands on the AI organise run of the open book: its status, its
// stop, and the review list of the candidate cards it left.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_ai_run_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
