// The planners' draft read and delete on the open book.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_plan_draft_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
