// The plan session of the open book: open it on a permit, run suggestion
// requests on it, stop one, close it.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_plan_session_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
